#pragma once

// The built libquendor.so, loaded with dlopen as the host loads it, with its
// three entry points.

#include "extension/interfaces/ComponentInterfaces.h"

#include <string>
#include <vector>

namespace testhost {

class QuendorModule {
public:
    using GetPluginFactoryFunction = Brannik::IPluginFactory* (*)();
    using DllFunction = bool (*)();

    // Loads the library at path (the built library by default). loaded()
    // tells whether it worked; error() says why not.
    explicit QuendorModule(const std::string& path = libraryPath());
    // Unloads the library (unless unload did already).
    ~QuendorModule();

    QuendorModule(const QuendorModule&) = delete;
    QuendorModule& operator=(const QuendorModule&) = delete;

    bool loaded() const { return m_handle != nullptr && m_getPluginFactory != nullptr; }
    const std::string& error() const { return m_error; }

    // The entry points (null when missing).
    GetPluginFactoryFunction getPluginFactory() const { return m_getPluginFactory; }
    DllFunction initDll() const { return m_initDll; }
    DllFunction exitDll() const { return m_exitDll; }
    // Looks up any symbol by name, as the host's loader would.
    void* symbol(const char* name) const;
    // Unloads the library now, as a host may while objects of it are still
    // alive; the entry points are forgotten.
    void unload();

    // The path of the built library.
    static std::string libraryPath();
    // Names of the defined symbols in the library file's dynamic symbol table
    // that other modules can bind to (global or weak, default or protected
    // visibility). Empty when the file cannot be read as ELF.
    static std::vector<std::string> exportedSymbols(const std::string& path);

private:
    void* m_handle = nullptr;
    std::string m_error;
    GetPluginFactoryFunction m_getPluginFactory = nullptr;
    DllFunction m_initDll = nullptr;
    DllFunction m_exitDll = nullptr;
};

} // namespace testhost
