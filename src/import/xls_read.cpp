// XLS and XLA: a compound file (opened with libgsf) whose "Workbook"
// (BIFF8) or "Book" (BIFF5) stream holds the book, read by xls_biff. The
// same container also carries the encrypted form of an XLSX, XLSB or other
// OOXML book that a password protects; the zip readers ask here before they
// call such a file damaged.
#include <algorithm>
#include <memory>
#include <string>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include "import/workbook.h"
#include "import/xls_biff.h"
#include "lib/unicode.h"
#include "lib/user_file.h"

namespace tk {

namespace {

constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kZipSignature = "PK\x03\x04";

struct GObjectUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The streams of a compound file by name; names in it are compared without
// regard to letter case, as the format has them.
class Compound {
public:
    static Result<Compound> open(std::string_view bytes) {
        Compound out;
        out.input_.reset(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                              static_cast<gsf_off_t>(bytes.size()), FALSE));
        GError* err = nullptr;
        out.ole_.reset(gsf_infile_msole_new(out.input_.get(), &err));
        if (!out.ole_) {
            // The library's own text is English; what it found is said here.
            if (err) g_error_free(err);
            return fail(
                Error("bukan buku kerja XLS")
                    .caused_by(
                        "struktur berkas majemuknya (tabel alokasi blok) rusak atau terpotong; buka di program lembar "
                        "kerja dan simpan ulang"));
        }
        return out;
    }

    int find(std::string_view name) const {
        const int n = gsf_infile_num_children(ole_.get());
        for (int i = 0; i < n; ++i)
            if (const char* child = gsf_infile_name_by_index(ole_.get(), i); child && ascii_iequals(child, name))
                return i;
        return -1;
    }

    Result<std::string> read(int index) const {
        GPtr<GsfInput> stream(gsf_infile_child_by_index(ole_.get(), index));
        if (!stream) return fail("aliran buku kerja XLS tidak dapat dibaca");
        const gsf_off_t size = gsf_input_size(stream.get());
        std::string out(static_cast<size_t>(size), '\0');
        if (size > 0 && !gsf_input_read(stream.get(), static_cast<size_t>(size), reinterpret_cast<guint8*>(out.data())))
            return fail("aliran buku kerja XLS terpotong");
        return out;
    }

    // The encrypted package of an OOXML book and the key data beside it.
    bool encrypted_package() const { return find("EncryptedPackage") >= 0 || find("EncryptionInfo") >= 0; }

private:
    GPtr<GsfInput> input_;
    GPtr<GsfInfile> ole_;
};

Result<std::string> book_stream(std::string_view file) {
    TK_ASSIGN(Compound compound, Compound::open(file));
    if (compound.encrypted_package()) return fail(kWorkbookPasswordProtected);
    int stream = compound.find("Workbook");
    if (stream < 0) stream = compound.find("Book");
    if (stream < 0) return fail("berkas tidak memuat buku kerja XLS");
    return compound.read(stream);
}

}  // namespace

bool workbook_encrypted_container(const std::string& path) {
    auto head = user_file_head(path, kCompoundSignature.size());
    if (!head || !head->starts_with(kCompoundSignature)) return false;
    auto bytes = user_file_read(path);
    if (!bytes) return false;
    auto compound = Compound::open(*bytes);
    return compound && compound->encrypted_package();
}

Result<Workbook> xls_open(const std::string& path) {
    // A look at the head first: the trial order asks here of every file.
    auto read_head = user_file_head(path, 64);
    if (!read_head) return fail(std::move(read_head).error());
    const std::string& head = *read_head;
    if (head.starts_with(kZipSignature))
        return fail("berkas ini buku kerja XLSX atau ODS, bukan XLS; ubah ekstensinya sesuai isinya, lalu impor lagi");
    // Web sites and older programs hand out HTML tables and Excel's XML
    // spreadsheet under the name .xls.
    std::string_view text = head;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (const size_t start = text.find_first_not_of(" \t\r\n"); start != std::string_view::npos && text[start] == '<')
        return fail("berkas ini halaman HTML atau XML, bukan buku kerja XLS; buka di program lembar kerja, simpan "
                    "sebagai XLSX, lalu impor lagi");
    // Without a compound file the stream itself may begin the file (the
    // books of Excel 2.x to 4.0, and BIFF5 as a few programs still write
    // it): every such stream begins with a beginning-of-file record.
    const bool compound = head.starts_with(kCompoundSignature);
    if (!compound && (head.empty() || head[0] != '\x09')) return fail("bukan buku kerja XLS");
    TK_ASSIGN(std::string bytes, user_file_read(path));
    if (!compound) return xls_stream_open(std::make_shared<const std::string>(std::move(bytes)));
    TK_ASSIGN(std::string book, book_stream(bytes));
    bytes = std::string();
    return xls_stream_open(std::make_shared<const std::string>(std::move(book)));
}

}  // namespace tk
