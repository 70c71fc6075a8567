/*
 * Turns a small HTML subset into plain text: one scan handles tags and line breaks, then four
 * ReplaceAll passes decode entities. Entities come last so that a decoded '<' is never taken for
 * the start of a tag.
 */
#include "ui/html_text.h"

#include <cctype>

namespace quorvel::client::ui {
namespace {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// One left-to-right pass; the scan goes on after each replacement, so a
// replacement never joins with what follows into a new match.
void ReplaceAll(std::string& text, std::string_view from, char to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
    out.append(text, at, found - at);
    out.push_back(to);
    at = found + from.size();
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string DecodeHtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // No blank is added at the start or after a blank or line feed, so CR LF gives one blank and
      // text after a BR tag starts flush.
      if (!out.empty() && out.back() != '\n' && out.back() != ' ') out.push_back(' ');
      continue;
    }
    if (c == '<') {
      const std::size_t close = text.find('>', i + 1);
      if (close == std::string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      // The whole tag text must match, so a P with attributes is dropped without a line feed.
      const std::string tag = UpperCase(text.substr(i + 1, close - i - 1));
      if (tag == "P" || tag == "/P") {
        out.append("\n\n");
      } else if (tag == "BR" || tag == "BR/" || tag == "BR /") {
        out.push_back('\n');
      }
      i = close;
      continue;
    }
    out.push_back(c);
  }
  // With &lt; handled before &amp;, the input "&amp;lt;" ends as the text "&lt;".
  ReplaceAll(out, "&lt;", '<');
  ReplaceAll(out, "&gt;", '>');
  ReplaceAll(out, "&amp;", '&');
  ReplaceAll(out, "&nbsp;", ' ');
  return out;
}

}  // namespace quorvel::client::ui
