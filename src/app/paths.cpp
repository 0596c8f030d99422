#include "app/paths.hpp"

#include "app/app.hpp"

namespace vondrel {

Result<Paths> paths(App& app) {
    auto resources = app.shell.resource_dir();
    if (!resources) return fail(resources.error());
    auto data = app.shell.data_dir();
    if (!data) return fail(data.error());
    auto shipped = *resources / "resources";
    return Paths{
        .app_dir = shipped / "app",
        .bin_dir = shipped / "bin",
        .data_dir = *data / app.config.identifier,
    };
}

std::filesystem::path translations_dir(App& app) {
    auto config = app.shell.config_dir();
    if (!config) return {};
    return *config / app.config.identifier / "translations";
}

}  // namespace vondrel
