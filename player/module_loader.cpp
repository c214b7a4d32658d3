// SPDX-License-Identifier: GPL-2.0-or-later
/* Opening the module the way the host does: from a given file, or found in the host's plug-in
 * folders. */
#include "module_loader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>

#include "outputs.h"

namespace fs = std::filesystem;

namespace {

const char *const module_name = "vlc-video-corvale";

std::string home_plugin_dir(void)
{
	const char *home = getenv("HOME");
	return std::string(home ? home : "") + "/.config/obs-studio/plugins";
}

struct found_module {
	std::string bin, data;
};

} // namespace

/* Opens the module the way the host does: from a given file, or found in the host's folders. */
obs_module_t *open_module(session &s, std::string &path_used)
{
	std::string bin = s.options.module_path, data = s.options.module_data;
	if (s.options.installed) {
		/* The host application's per-user folder; libobs itself searches the system-wide ones. */
		std::string user = home_plugin_dir();
		obs_add_module_path((user + "/%module%/bin/64bit").c_str(), (user + "/%module%/data").c_str());
		found_module found;
		obs_find_modules2(
		    [](void *param, const struct obs_module_info2 *info) {
			    auto *f = static_cast<found_module *>(param);
			    if (f->bin.empty() && info->name && strcmp(info->name, module_name) == 0) {
				    f->bin = info->bin_path;
				    f->data = info->data_path ? info->data_path : "";
			    }
		    },
		    &found);
		if (found.bin.empty()) {
			error_line("the module is not installed: no " + std::string(module_name) +
				   ".so in the host's plug-in folders (" + user + "/" + module_name +
				   "/bin/64bit or the system-wide obs-plugins folder)");
			return nullptr;
		}
		bin = found.bin;
		data = found.data;
	} else {
#ifdef CORVALE_PLAYER_MODULE_PATH
		if (bin.empty())
			bin = CORVALE_PLAYER_MODULE_PATH;
#endif
#ifdef CORVALE_PLAYER_DATA_PATH
		if (data.empty() && s.options.module_path.empty())
			data = CORVALE_PLAYER_DATA_PATH;
#endif
		if (data.empty())
			data = (fs::path(bin).parent_path() / "data").string();
		if (!fs::exists(bin)) {
			error_line("module not found: " + bin +
				   " (build it with cmake --build, or name it with --module)");
			return nullptr;
		}
	}
	path_used = bin;

	obs_module_t *module = nullptr;
	int result = obs_open_module(&module, bin.c_str(), data.c_str());
	if (result != MODULE_SUCCESS) {
		static const char *const reasons[] = {"", "it could not be loaded", "no such file",
						      "it lacks the module functions", "it wants another libobs"};
		int r = -result;
		error_line("cannot load the module " + bin + ": " +
			   (r > 0 && r < 5 ? reasons[r] : "error " + std::to_string(result)));
		return nullptr;
	}
	/* The module's code is known by its load address, to tell its log lines from the host's. */
	if (void *handle = dlopen(bin.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
		Dl_info info;
		void *symbol = dlsym(handle, "obs_module_load");
		if (symbol && dladdr(symbol, &info))
			s.module_base = info.dli_fbase;
		dlclose(handle);
	}
	if (!obs_init_module(module)) {
		error_line("the module " + bin + " failed to initialise");
		return nullptr;
	}
	return module;
}
