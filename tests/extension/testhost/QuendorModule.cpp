/*
 * Opens the shared library and looks up its entry points without calling them, so running them is
 * up to the user of the class. The handle is held until unload, which the destructor also calls.
 * Separately, exportedSymbols reads a library as a plain file and walks its ELF section headers,
 * without loading it.
 */
#include "QuendorModule.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <dlfcn.h>
#include <elf.h>

namespace testhost {

QuendorModule::QuendorModule(const std::string& path)
{
    // RTLD_NOW resolves all function references here, so a missing one fails the load rather than
    // a later call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
    // afterwards.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_error = reason ? reason : "dlopen failed";
        return;
    }
    m_getPluginFactory = reinterpret_cast<GetPluginFactoryFunction>(dlsym(m_handle, "GetPluginFactory"));
    m_initDll = reinterpret_cast<DllFunction>(dlsym(m_handle, "InitDll"));
    m_exitDll = reinterpret_cast<DllFunction>(dlsym(m_handle, "ExitDll"));
    // Only the factory is required: the other two may stay null without an error. The handle stays
    // open here, though loaded() is false.
    if (!m_getPluginFactory)
        m_error = "GetPluginFactory is not exported";
}

QuendorModule::~QuendorModule()
{
    unload();
}

void QuendorModule::unload()
{
    // Clearing the handle makes a second call, such as the destructor's, skip dlclose.
    if (m_handle)
        dlclose(std::exchange(m_handle, nullptr));
    m_getPluginFactory = nullptr;
    m_initDll = nullptr;
    m_exitDll = nullptr;
}

void* QuendorModule::symbol(const char* name) const
{
    return m_handle ? dlsym(m_handle, name) : nullptr;
}

std::string QuendorModule::libraryPath()
{
    return QUENDOR_LIBRARY_PATH;
}

std::vector<std::string> QuendorModule::exportedSymbols(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0
        || image[EI_CLASS] != ELFCLASS64)
        return names;

    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof(header));
    const auto sectionAt = [&](std::size_t index) {
        // A header beyond the end of the file stays all zero; its type is then SHT_NULL, which the
        // loop below skips.
        Elf64_Shdr section {};
        const std::size_t offset = header.e_shoff + index * header.e_shentsize;
        if (offset + sizeof(section) <= image.size())
            std::memcpy(&section, image.data() + offset, sizeof(section));
        return section;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = sectionAt(i);
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym))
            continue;
        const Elf64_Shdr strings = sectionAt(symbols.sh_link);
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (std::size_t k = 1; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym symbol;
            const std::size_t offset = symbols.sh_offset + k * sizeof(Elf64_Sym);
            if (offset + sizeof(symbol) > image.size())
                break;
            std::memcpy(&symbol, image.data() + offset, sizeof(symbol));
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)
                || (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            const std::size_t nameOffset = strings.sh_offset + symbol.st_name;
            // Names are null-terminated in the string table; c_str() also ends one that runs to
            // the end of the file.
            if (nameOffset < image.size())
                names.emplace_back(image.c_str() + nameOffset);
        }
    }
    return names;
}

} // namespace testhost
