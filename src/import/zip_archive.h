// Read-only access to the members of a ZIP file (the container of XLSX,
// XLSB and ODS workbooks), with failures in words a person can act on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/error.h"

struct zip;

namespace tk {

// What one member may inflate to unless the caller says otherwise: a few
// megabytes of deflated repetition can claim gigabytes, and a workbook part
// that large is a bomb rather than a table.
inline constexpr size_t kZipPartMaxBytes = size_t{256} << 20;

// What one reading of a workbook may inflate, all its parts and both
// readings of a sheet together: a sheet part is parsed as it inflates, so
// its size costs no memory, but a few megabytes that inflate to many
// gigabytes are a bomb, not a book.
inline constexpr uint64_t kZipUnpackedMaxBytes = uint64_t{4} << 30;

// The inflated bytes one reading has taken, shared by the parts it reads.
struct ZipBudget {
    uint64_t used = 0;
    uint64_t limit = kZipUnpackedMaxBytes;
};

// One member inflated a piece at a time as its reader asks for them.
class ZipPieces {
public:
    ZipPieces(ZipPieces&&) noexcept;
    ZipPieces& operator=(ZipPieces&&) noexcept;
    ~ZipPieces();
    // The next piece, valid until the next call; empty at the end. Fails
    // as `ZipArchive::read` does, and when the reading's budget runs out
    // ("buku kerja ini membuka lebih dari {} MiB data …").
    Result<std::string_view> next();

private:
    friend class ZipArchive;
    struct Impl;
    explicit ZipPieces(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class ZipArchive {
public:
    // Fails with "bukan arsip ZIP yang sah" or the cause of the open failure.
    static Result<ZipArchive> open(const std::string& path);

    bool has(const std::string& name) const;
    // The member's name as the archive writes it: `name` itself, else the
    // one that differs from it only in ASCII letter case (writers of
    // workbooks differ in the case of part names their own links give);
    // empty when there is none.
    std::string find(const std::string& name) const;
    // Every member's name, in the archive's order.
    std::vector<std::string> names() const;
    // The whole member, decompressed. Fails with 'bagian "{}" tidak ada' or
    // the decompressor's cause; a member that inflates beyond `limit` bytes
    // (whatever its header claims) fails with 'bagian "{}" lebih dari {} MiB'.
    Result<std::string> read(const std::string& name, size_t limit = kZipPartMaxBytes) const;
    // The member inflated piece by piece, each handed to `take` as it comes,
    // so that a reader can refuse what it sees before the rest is inflated;
    // the same failures as `read`, and the first failure of `take` ends it.
    Status read_pieces(const std::string& name, size_t limit,
                       const std::function<Status(std::string_view)>& take) const;
    // The member as pieces its reader pulls, counted against `budget`.
    Result<ZipPieces> pieces(const std::string& name, std::shared_ptr<ZipBudget> budget) const;

private:
    struct Closer {
        void operator()(zip* z) const;
    };
    // The name a member is stored under, for a name with slashes.
    std::string stored(const std::string& name) const;
    std::shared_ptr<zip> zip_;
    // Members stored with backslashes, by their name with slashes; none
    // in most archives.
    std::shared_ptr<const std::unordered_map<std::string, std::string>> slashed_;
};

}  // namespace tk
