#pragma once
// The desktop's languages in the form web content expects them.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Locale names in order of preference, as g_get_language_names() lists them ("de_DE.UTF-8",
// "de_DE", "de.UTF-8", "de", "C"), turned into BCP 47 tags ("de-DE", "de"): encodings
// and modifiers dropped, "_" made "-", the language in lower and the region in upper case,
// each tag once, first preference first. Names that are no language (the C and POSIX
// locales) or make no valid tag are left out. When nothing remains the answer is "en-US":
// the C locale is the untranslated program, which is English.
std::vector<std::string> bcp47_languages(std::span<const std::string_view> locale_names);

}  // namespace shell
