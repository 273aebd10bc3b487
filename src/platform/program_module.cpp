#include "platform/program_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// The folder of the running executable, "" when it cannot be told.
std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return "";
  std::string path(buffer, size_t(length));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders a module is looked for in, in order.
std::vector<std::string> ModuleFolders() {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {};
  // TESSALY_MODULE_FOLDER: the private library folder relative to the installed programs' folder.
  return {folder, folder + "/" TESSALY_MODULE_FOLDER};
}

}  // namespace

std::string ProgramModulePath(const std::string& name) {
  for (const std::string& folder : ModuleFolders()) {
    const std::string path = folder + "/" + name;
    if (IsFile(path)) return path;
  }
  return "";
}

std::vector<std::string> ProgramModuleFiles() {
  std::vector<std::string> files;
  for (const char* name : kProgramModules) {
    if (std::string path = ProgramModulePath(name); !path.empty()) files.push_back(std::move(path));
  }
  return files;
}

void* OpenProgramModule(const std::string& name, const char* entry) {
  const std::string path = ProgramModulePath(name);
  if (path.empty()) return nullptr;
  // Never closed: what the module made (tags held by photo data) may outlive any caller.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle ? dlsym(handle, entry) : nullptr;
}

}  // namespace tessaly
