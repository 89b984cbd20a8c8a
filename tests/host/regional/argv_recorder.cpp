// Stands in for another region's executable: writes its arguments, one per
// NUL-terminated entry, to the file named by QV_ARGV_RECORD.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("QV_ARGV_RECORD");
    if (!out) return 2;
    const std::string tmp = std::string(out) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return 3;
    for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
