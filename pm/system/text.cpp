// text.cpp: UTF-8 lengths, cuts, legible display and the single-line filter.
#include "pm/system/text.h"

#include "pm/system/system.h"

namespace {

// The code point of the valid sequence of cb bytes at p.
char32_t CodePoint(const unsigned char* p, size_t cb) {
    if (cb == 1) return p[0];
    // The shift leaves just the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC gives 2, then 0x82, then U+20AC.
    char32_t cp = p[0] & (0x7F >> cb);
    for (size_t i = 1; i < cb; i++) cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

// Writes three bytes at most, so cp must not exceed U+FFFF; the caller passes a Latin-1 character
// or U+FFFD.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool IsLineBreak(char32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

size_t PmUtf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t cb;
    // The bounds of the second byte rule out overlong forms, surrogates and
    // code points past U+10FFFF (RFC 3629's table).
    unsigned char lo = 0x80, hi = 0xBF;
    // Two-byte leads start at C2 because C0 and C1 could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
        cb = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        cb = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        cb = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut short is refused before its missing bytes are
    // read. E0 80 80 fails here, as its second byte is below 0xA0.
    if (text.size() < cb || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < cb; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return cb;
}

bool PmIsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t cb = PmUtf8SequenceLength(text.substr(i));
        if (cb == 0) return false;
        i += cb;
    }
    return true;
}

// For the bytes 61 C3 A9 and a cbMax of 2 the result is 1: the two-byte character would end at 3,
// so it is left out whole.
size_t PmUtf8Cut(std::string_view text, size_t cbMax) {
    size_t kept = 0;
    while (kept < text.size()) {
        size_t cb = PmUtf8SequenceLength(text.substr(kept));
        // A byte that begins no sequence counts as a unit of one, which also keeps the loop
        // advancing.
        if (cb == 0) cb = 1;
        if (kept + cb > cbMax) break;
        kept += cb;
    }
    return kept;
}

std::string PmLegibleUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t cb = PmUtf8SequenceLength(text.substr(i));
        if (cb > 0) {
            out.append(text.substr(i, cb));
            i += cb;
            continue;
        }
        unsigned char b = static_cast<unsigned char>(text[i]);
        // ASCII never gets here, being a valid sequence, so b is at least 0x80. E9 comes out as C3
        // A9, while 85 becomes the three bytes of U+FFFD, so the result can outgrow the reserved
        // size.
        AppendUtf8(out, b >= 0xA0 ? char32_t(b) : char32_t(0xFFFD));
        i++;
    }
    return out;
}

std::string PmSingleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t cb = PmUtf8SequenceLength(text.substr(i));
        if (cb == 0) {
            // The raw byte is copied without a control test: a lone 85 stays, whereas C2 85 is
            // U+0085 and ends the line.
            out += text[i];
            i++;
            continue;
        }
        char32_t cp = CodePoint(reinterpret_cast<const unsigned char*>(text.data() + i), cb);
        // Must come before the control test, since LF and CR are controls too and would merely be
        // dropped, joining the next line on.
        if (IsLineBreak(cp)) break;
        if (!IsControl(cp)) out.append(text.substr(i, cb));
        i += cb;
    }
    return out;
}

// Escapes control characters so that they show as text. With fBackslash a backslash is doubled,
// which keeps a literal \x41 in the input distinct from an escape written here.
std::string PmInertText(std::string_view text, bool fBackslash, bool fKeepTab) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char c) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        size_t cb = c >= 0x80 ? PmUtf8SequenceLength(text.substr(i)) : 1;
        if (cb >= 2) {
            // U+0080..U+009F are C2 80..C2 9F.
            bool fC1 = cb == 2 && c == 0xC2 && (unsigned char)text[i + 1] <= 0x9F;
            // A C1 control is escaped byte by byte, so U+0085 reads \xC2\x85.
            for (size_t k = 0; k < cb; k++) {
                if (fC1)
                    escape((unsigned char)text[i + k]);
                else
                    out += text[i + k];
            }
            i += cb;
            continue;
        }
        // ASCII and bytes that begin no sequence arrive here. A stray 9B is escaped, but a stray
        // E9 passes unchanged, so the result is valid UTF-8 only if such bytes are absent.
        if (c == '\\' && fBackslash)
            out += "\\\\";
        else if (c == '\t' && fKeepTab)
            out += '\t';
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            escape(c);
        else
            out += (char)c;
        i++;
    }
    return out;
}
