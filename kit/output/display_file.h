// Display files page by page, and the local key poll.
#pragma once
#include <string>
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

// Which file ShowFile opens: the name as given, or for an ANSI caller the
// graphics variant (the name with "G." added) when there is one.
enum class FileVariant { kAsNamed, kGraphicsIfAnsi };
// A More prompt after every page, or none.
enum class Paging { kContinuous, kPaged };
// What follows the file's last line.
enum class AtEnd { kNothing, kPressAnyKey };
void ShowFile(DoorKit& kit, std::string_view name, FileVariant variant, Paging paging, AtEnd atEnd);
// Polls the local keyboard without waiting.
void LocalKey(DoorKit& kit, int& pressed, std::string& key);

// Space, CTRL-K and CTRL-X break off a listing.
bool IsAbortKey(std::string_view key);

}  // namespace lex
