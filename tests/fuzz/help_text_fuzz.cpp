// Decodes any bytes as a help document or message of the day and wraps the text
// as the help screen does: the text never grows, plain text passes unchanged, and
// every wrapped line fits its columns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/html_text.h"
#include "ui/text_wrap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::ui;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = DecodeHtmlText(input);
  if (text.size() > input.size()) __builtin_trap();
  if (input.find_first_of("<&\r\n") == std::string_view::npos && text != input) __builtin_trap();
  for (const std::int32_t columns : {1, 7, 68, 97}) {
    for (const std::string& line : WrapDocumentColumns(text, columns)) {
      if (line.size() > static_cast<std::size_t>(columns) || line.find('\n') != std::string::npos) __builtin_trap();
    }
  }
  return 0;
}
