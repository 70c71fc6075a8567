#pragma once

#include <string>
#include <string_view>

namespace quorvel::client::ui {

/// The help documents' and the message of the day's small HTML subset as plain text:
/// a source line break becomes one blank, <P> and </P> two line feeds, <BR> one, other
/// tags vanish; &lt; &gt; &amp; and &nbsp; are replaced in that order. A '<' without a
/// later '>' keeps the rest of the text as it is. Never longer than its input.
std::string DecodeHtmlText(std::string_view text);

}  // namespace quorvel::client::ui
