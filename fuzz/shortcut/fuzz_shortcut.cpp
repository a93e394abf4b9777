#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvSystem.h"

// The same bytes go to both shortcut parsers: neither may read past them, and
// a path they give back never carries a NUL (it would cut the name short).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string link = ShellLinkTarget(data, size);
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const std::string desktop = DesktopLinkTarget(text);
  const std::string url = FileUrlToLocalPath(text);
  for (const std::string *s : {&link, &desktop, &url})
    if (s->find('\0') != std::string::npos)
      __builtin_trap();
  if (!desktop.empty() && desktop.front() != '/')
    __builtin_trap();
  return 0;
}
