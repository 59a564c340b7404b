#pragma once

// Character classes that give PCRE2 (QRegularExpression) the meaning these classes have in
// ECMAScript patterns, for patterns written against that meaning. Use them inside a pattern text.

// \s of ECMAScript: the white space and line terminators, Unicode spaces included.
#define QO_ECMA_SPACE_CHARS "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
#define QO_ECMA_SPACE "[" QO_ECMA_SPACE_CHARS "]"
#define QO_ECMA_NON_SPACE "[^" QO_ECMA_SPACE_CHARS "]"
// . of ECMAScript: anything but a line terminator.
#define QO_ECMA_DOT "[^\\n\\r\\x{2028}\\x{2029}]"
