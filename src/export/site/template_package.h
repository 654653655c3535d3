// Template packages: the .zip a template is exported to and installed from,
// and the operations of the template manager (list, copy, delete). Installed
// and copied templates land in the user template folder, so every project
// sees them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/site/template_pack.h"
#include "lib/error.h"

namespace tk {

// Largest template file a package may hold, counted in inflated bytes.
inline constexpr uint64_t kTemplateFileMaxBytes = uint64_t{2} << 20;
// What all the members a package install reads may inflate to together:
// room for every template file at its largest, and a little more. A pack
// that names one file again and again (in folder after folder) would
// otherwise be read whole however many times it repeats it.
inline constexpr uint64_t kTemplatePackageMaxBytes = uint64_t{16} << 20;

// The read-me written into every exported package.
std::string template_readme_text();

// The presets, then the user templates in display order. Never fails.
std::vector<TemplateInfo> templates_list();

// Writes the package of a template: template.json, its files, BACA-SAYA.txt.
Status template_export(const std::string& id, const std::filesystem::path& dest);

// Installs a package (a .zip or a folder) into the user template folder.
// Fails with "TEMPLATE_ADA:{name}" when the template is there and
// `overwrite` is off. The pack is assembled in a scratch folder beside its
// destination and moved into place whole, so a failure leaves nothing.
Result<TemplateInfo> template_package_install(const std::filesystem::path& path, bool overwrite);

// The collected files of a package being read: the manifest slot and the
// template files in collection order.
struct TemplatePackageFiles {
    std::optional<Manifest> manifest;
    std::vector<std::pair<std::string, std::string>> files;
};
Status template_package_add_file(TemplatePackageFiles& pkg, const std::string& name, std::string text);

// A new user template named `name` with the files of template `id`.
Result<TemplateInfo> template_duplicate(const std::string& id, const std::string& name);

// Removes a user template; "Template bawaan tidak bisa dihapus" for a
// preset's id and "Template \"{}\" tidak ditemukan" for any other.
Status template_delete(const std::string& id);

}  // namespace tk
