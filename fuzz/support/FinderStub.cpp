// Stand-in for the finder program in the plug-in database targets: started
// as "<finder> <plug-in> <text output> <structure output>" (Windows-form
// paths, no drive letter), it appends the plug-in path to the log, copies the
// prepared answer files to the two outputs and exits with the prepared code.
// Plain C library only, so that it starts quickly.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string nativeOf(const char* windowsPath)
{
    std::string path(windowsPath);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

bool copyFile(const std::string& from, const std::string& to)
{
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in)
        return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[65536];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        std::fwrite(buffer, 1, read, out);
    std::fclose(in);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* folder = std::getenv("CORVANE_FUZZ_FINDER_DIR");
    if (argc != 4 || !folder)
        return 7;
    const std::string answers(folder);
    if (FILE* log = std::fopen((answers + "/runs.txt").c_str(), "ab")) {
        std::fprintf(log, "%s\n", argv[1]);
        std::fclose(log);
    }
    copyFile(answers + "/text", nativeOf(argv[2]));
    copyFile(answers + "/structure", nativeOf(argv[3]));
    int code = 0;
    if (FILE* exitFile = std::fopen((answers + "/exit").c_str(), "rb")) {
        if (std::fscanf(exitFile, "%d", &code) != 1)
            code = 0;
        std::fclose(exitFile);
    }
    return code;
}
