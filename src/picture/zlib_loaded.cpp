// zlib as a shared library, loaded by its soname from where the dynamic
// linker would have found it at start.
#include <dlfcn.h>

#include <type_traits>

#include "zlib_calls.h"

namespace {

ZlibCalls calls;

std::string loader_words() {
  const char* words = dlerror();
  return words != nullptr ? words : "libz.so.1: cannot be loaded";
}

// Each call by its name, into the table; the first that is missing is
// reported by the loader's words.
std::optional<std::string> load() {
  void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return loader_words();
  bool found = true;
  auto find = [&](auto& entry, const char* name) {
    if (!found) return;
    void* address = dlsym(library, name);
    found = address != nullptr;
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
  };
  find(calls.crc32, "crc32");
  find(calls.adler32, "adler32");
  find(calls.adler32_combine, "adler32_combine");
  if (found) return std::nullopt;
  return loader_words();
}

}  // namespace

std::optional<std::string> load_zlib() {
  // Loaded once, however many pictures are made and on whichever threads.
  static const std::optional<std::string> problem = load();
  return problem;
}

const ZlibCalls& zlib() { return calls; }
