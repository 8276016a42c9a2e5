// A whole process that imports a delimited file the way the import window does
// (read the file, split it into rows and values, make one contact per checked
// row), for the import benchmark to time and weigh beside Python's csv module.
// Usage: exchange_import_file FILE [DELIMITER]; prints the number of contacts and
// the process's peak resident memory in kB (VmHWM).
#include "exchange/DelimitedImport.h"

#include "core/FileIO.h"
#include "core/Language.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [DELIMITER]\n", argv[0]);
        return 2;
    }
    vl::ImportOptions o;
    if (argc > 2 && argv[2][0]) o.Delimiter = argv[2][0];
    std::vector<std::string> captions;
    for (int f : {0, 1, 4, 5, 6, 9, 16, 22}) captions.push_back(vl::Texts().FieldCaption(f));
    vl::ImportTable table;
    {
        const std::string bytes = vl::ReadWholeFile(argv[1]);
        table = vl::ReadDelimited(bytes, o);
    }
    const std::vector<vl::TEnreg> contacts = vl::ImportedContacts(table, captions, 0, vl::Texts());
    long peakKb = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld", &peakKb) == 1) break;
        std::fclose(status);
    }
    std::printf("%zu %ld\n", contacts.size(), peakKb);
    return table.Stop == vl::ImportStop::None ? 0 : 1;
}
