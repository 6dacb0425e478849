#pragma once
// libobs' own x264 encoder ("obs_x264", the engine's before its own), for benchmarks that set it
// beside the engine's: the program no longer loads its module, so this loads it into the running
// libobs (after obs_startup, before the first encoder of it is made).

#include <obs-module.h>
#include <obs.h>

#include <cstring>

namespace bench
{
inline bool loadObsX264()
{
    bool loaded = false;
    obs_find_modules2(
        [](void* param, const obs_module_info2* info) {
            if (!info->name || std::strcmp(info->name, "obs-x264") != 0 || *static_cast<bool*>(param))
                return;
            obs_module_t* module = nullptr;
            *static_cast<bool*>(param) =
                obs_open_module(&module, info->bin_path, info->data_path) == MODULE_SUCCESS && obs_init_module(module);
        },
        &loaded);
    return loaded;
}
} // namespace bench
