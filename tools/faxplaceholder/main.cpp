// vlfaxplaceholder: makes the fax image the faxing tab shows for a sent fax
// whose own image is gone ("FaxDeleted.fxi" in the program folder), from a
// text file (UTF-8) through the program's own text to fax converter, at fine
// resolution with the standard fax font.
//
//     vlfaxplaceholder TEXT-FILE FAX-IMAGE
#include "core/TextCodec.h"
#include "fax/FaxConverter.h"
#include "fax/FaxText.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s text-file fax-image\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1], target = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], source.c_str());
        return 1;
    }
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto text = vl::Utf8ToWin1252(utf8);
    if (!text) {
        std::fprintf(stderr, "%s: %s holds characters a fax page cannot print\n", argv[0], source.c_str());
        return 1;
    }
    // The converter reads the page's text in the program's own code page.
    const std::string page = target + ".txt";
    {
        std::ofstream out(page, std::ios::binary | std::ios::trunc);
        out << *text;
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], page.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::remove(target, ec);
    auto cvt = vl::InitTextConverter();
    vl::SetResolutionMode(*cvt, true);
    int32_t rc = vl::LoadFaxFont(*cvt, "", vl::kFaxFontStandardBytes, true);
    if (rc == 0) rc = vl::ConvertFaxFile(*cvt, page, target);
    vl::DoneTextConverter(cvt);
    std::filesystem::remove(page, ec);
    if (rc != 0) {
        std::filesystem::remove(target, ec);
        std::fprintf(stderr, "%s: the fax image %s cannot be made (%d)\n", argv[0], target.c_str(), rc);
        return 1;
    }
    return 0;
}
