// `{node}` in a path the sysop gives once for every node (the console's
// socket, the log file): the node number from the drop file.
#pragma once
#include <string>
#include <string_view>

namespace lex::sys {

inline constexpr std::string_view kNodePlaceholder = "{node}";

inline bool HasNodePlaceholder(std::string_view text) {
  return text.find(kNodePlaceholder) != std::string_view::npos;
}

inline std::string WithNode(std::string_view text, int node) {
  std::string out;
  for (std::size_t at; (at = text.find(kNodePlaceholder)) != std::string_view::npos;) {
    out.append(text.substr(0, at));
    out += std::to_string(node);
    text.remove_prefix(at + kNodePlaceholder.size());
  }
  out.append(text);
  return out;
}

}  // namespace lex::sys
