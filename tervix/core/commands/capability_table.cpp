/*
 * Turns three constant tables of terminfo capabilities into a map from hex-encoded name to a
 * finished XTGETTCAP reply. On the first call of xtgettcapReplies, build walks the tables,
 * resolveNotation converts string values from source notation to bytes where needed, and insert
 * encodes name and value and frames them. After that a request needs only a map lookup, because no
 * reply depends on terminal state.
 */
#include "tervix/core/commands/capability_table.h"

#include <array>
#include <span>
#include <string_view>

namespace tervix::TervixTerminfo {
namespace {

// Decides whether a reply carries a value: build passes the digits for a number and null for a
// boolean.
enum class Kind { boolean, number };

// Numbers are kept as decimal text because the reply encodes their characters, not their binary
// value: "80" is sent as 3830.
struct Entry {
    std::string_view name;
    Kind kind;
    std::string_view digits;  // numbers only
};

constexpr Entry boolean(std::string_view name) {
    return {name, Kind::boolean, {}};
}
constexpr Entry number(std::string_view name, std::string_view digits) {
    return {name, Kind::number, digits};
}

// The values are raw string literals, so a backslash or caret stays an ordinary character until
// resolveNotation reads it.
struct StringEntry {
    std::string_view name;
    std::string_view value;  // terminfo source notation
};

// The array size is deduced from the list here, while the two string tables state theirs. Adding
// an entry to this table therefore only requires the total in the static_assert to change.
constexpr std::array booleansAndNumbers{
    boolean("AX"),         boolean("Su"),
    boolean("Tc"),         boolean("XT"),
    boolean("am"),         boolean("bce"),
    boolean("ccc"),        boolean("fullkbd"),
    boolean("hs"),         boolean("km"),
    boolean("mc5i"),       boolean("mir"),
    boolean("msgr"),       boolean("npc"),
    boolean("xenl"),       number("Co", "256"),
    number("RGB", "8"),    number("colors", "256"),
    number("cols", "80"),  number("it", "8"),
    number("lines", "24"), number("pairs", "32767"),
};

// xterm's PC-style keyboard: SS3 for the unmodified cursor keys and F1-F4,
// CSI with a modifier parameter for the rest.
constexpr std::array<StringEntry, 141> keys{{
    {"kcuu1", R"(\EOA)"},    {"kcud1", R"(\EOB)"},    {"kcuf1", R"(\EOC)"},
    {"kcub1", R"(\EOD)"},    {"khome", R"(\EOH)"},    {"kend", R"(\EOF)"},
    {"kent", R"(\EOM)"},     {"kich1", R"(\E[2~)"},   {"kdch1", R"(\E[3~)"},
    {"kpp", R"(\E[5~)"},     {"knp", R"(\E[6~)"},     {"kbs", R"(^?)"},
    {"kcbt", R"(\E[Z)"},     {"kind", R"(\E[1;2B)"},  {"kri", R"(\E[1;2A)"},
    {"kmous", R"(\E[<)"},    {"kxIN", R"(\E[I)"},     {"kxOUT", R"(\E[O)"},
    {"kUP", R"(\E[1;2A)"},   {"kDN", R"(\E[1;2B)"},   {"kRIT", R"(\E[1;2C)"},
    {"kLFT", R"(\E[1;2D)"},  {"kHOM", R"(\E[1;2H)"},  {"kEND", R"(\E[1;2F)"},
    {"kIC", R"(\E[2;2~)"},   {"kDC", R"(\E[3;2~)"},   {"kPRV", R"(\E[5;2~)"},
    {"kNXT", R"(\E[6;2~)"},  {"kUP3", R"(\E[1;3A)"},  {"kDN3", R"(\E[1;3B)"},
    {"kRIT3", R"(\E[1;3C)"}, {"kLFT3", R"(\E[1;3D)"}, {"kHOM3", R"(\E[1;3H)"},
    {"kEND3", R"(\E[1;3F)"}, {"kIC3", R"(\E[2;3~)"},  {"kDC3", R"(\E[3;3~)"},
    {"kPRV3", R"(\E[5;3~)"}, {"kNXT3", R"(\E[6;3~)"}, {"kUP4", R"(\E[1;4A)"},
    {"kDN4", R"(\E[1;4B)"},  {"kRIT4", R"(\E[1;4C)"}, {"kLFT4", R"(\E[1;4D)"},
    {"kHOM4", R"(\E[1;4H)"}, {"kEND4", R"(\E[1;4F)"}, {"kIC4", R"(\E[2;4~)"},
    {"kDC4", R"(\E[3;4~)"},  {"kPRV4", R"(\E[5;4~)"}, {"kNXT4", R"(\E[6;4~)"},
    {"kUP5", R"(\E[1;5A)"},  {"kDN5", R"(\E[1;5B)"},  {"kRIT5", R"(\E[1;5C)"},
    {"kLFT5", R"(\E[1;5D)"}, {"kHOM5", R"(\E[1;5H)"}, {"kEND5", R"(\E[1;5F)"},
    {"kIC5", R"(\E[2;5~)"},  {"kDC5", R"(\E[3;5~)"},  {"kPRV5", R"(\E[5;5~)"},
    {"kNXT5", R"(\E[6;5~)"}, {"kUP6", R"(\E[1;6A)"},  {"kDN6", R"(\E[1;6B)"},
    {"kRIT6", R"(\E[1;6C)"}, {"kLFT6", R"(\E[1;6D)"}, {"kHOM6", R"(\E[1;6H)"},
    {"kEND6", R"(\E[1;6F)"}, {"kIC6", R"(\E[2;6~)"},  {"kDC6", R"(\E[3;6~)"},
    {"kPRV6", R"(\E[5;6~)"}, {"kNXT6", R"(\E[6;6~)"}, {"kUP7", R"(\E[1;7A)"},
    {"kDN7", R"(\E[1;7B)"},  {"kRIT7", R"(\E[1;7C)"}, {"kLFT7", R"(\E[1;7D)"},
    {"kHOM7", R"(\E[1;7H)"}, {"kEND7", R"(\E[1;7F)"}, {"kIC7", R"(\E[2;7~)"},
    {"kDC7", R"(\E[3;7~)"},  {"kPRV7", R"(\E[5;7~)"}, {"kNXT7", R"(\E[6;7~)"},
    {"kf1", R"(\EOP)"},      {"kf2", R"(\EOQ)"},      {"kf3", R"(\EOR)"},
    {"kf4", R"(\EOS)"},      {"kf5", R"(\E[15~)"},    {"kf6", R"(\E[17~)"},
    {"kf7", R"(\E[18~)"},    {"kf8", R"(\E[19~)"},    {"kf9", R"(\E[20~)"},
    {"kf10", R"(\E[21~)"},   {"kf11", R"(\E[23~)"},   {"kf12", R"(\E[24~)"},
    {"kf13", R"(\E[1;2P)"},  {"kf14", R"(\E[1;2Q)"},  {"kf15", R"(\E[1;2R)"},
    {"kf16", R"(\E[1;2S)"},  {"kf17", R"(\E[15;2~)"}, {"kf18", R"(\E[17;2~)"},
    {"kf19", R"(\E[18;2~)"}, {"kf20", R"(\E[19;2~)"}, {"kf21", R"(\E[20;2~)"},
    {"kf22", R"(\E[21;2~)"}, {"kf23", R"(\E[23;2~)"}, {"kf24", R"(\E[24;2~)"},
    {"kf25", R"(\E[1;5P)"},  {"kf26", R"(\E[1;5Q)"},  {"kf27", R"(\E[1;5R)"},
    {"kf28", R"(\E[1;5S)"},  {"kf29", R"(\E[15;5~)"}, {"kf30", R"(\E[17;5~)"},
    {"kf31", R"(\E[18;5~)"}, {"kf32", R"(\E[19;5~)"}, {"kf33", R"(\E[20;5~)"},
    {"kf34", R"(\E[21;5~)"}, {"kf35", R"(\E[23;5~)"}, {"kf36", R"(\E[24;5~)"},
    {"kf37", R"(\E[1;6P)"},  {"kf38", R"(\E[1;6Q)"},  {"kf39", R"(\E[1;6R)"},
    {"kf40", R"(\E[1;6S)"},  {"kf41", R"(\E[15;6~)"}, {"kf42", R"(\E[17;6~)"},
    {"kf43", R"(\E[18;6~)"}, {"kf44", R"(\E[19;6~)"}, {"kf45", R"(\E[20;6~)"},
    {"kf46", R"(\E[21;6~)"}, {"kf47", R"(\E[23;6~)"}, {"kf48", R"(\E[24;6~)"},
    {"kf49", R"(\E[1;3P)"},  {"kf50", R"(\E[1;3Q)"},  {"kf51", R"(\E[1;3R)"},
    {"kf52", R"(\E[1;3S)"},  {"kf53", R"(\E[15;3~)"}, {"kf54", R"(\E[17;3~)"},
    {"kf55", R"(\E[18;3~)"}, {"kf56", R"(\E[19;3~)"}, {"kf57", R"(\E[20;3~)"},
    {"kf58", R"(\E[21;3~)"}, {"kf59", R"(\E[23;3~)"}, {"kf60", R"(\E[24;3~)"},
    {"kf61", R"(\E[1;4P)"},  {"kf62", R"(\E[1;4Q)"},  {"kf63", R"(\E[1;4R)"},
}};

// Values with percent codes are small programs that the requester evaluates; nothing here runs
// them. In setaf, colour 1 takes the first branch and gives ESC [31m, colour 9 the second (9 - 8 =
// 1) and gives ESC [91m, and colour 200 the last and gives ESC [38;5;200m. In Setulc one packed
// RGB number is split by division and masking, so 0x102030 gives 58:2::16:32:48. The %i in cup and
// csr adds one to the first two parameters, turning zero-based positions into the one-based ones
// of the control sequence.
constexpr std::array<StringEntry, 108> strings{{
    {"BD", R"(\E[?2004l)"},
    {"BE", R"(\E[?2004h)"},
    {"Clmg", R"(\E[s)"},
    {"Cmg", R"(\E[%i%p1%d;%p2%ds)"},
    {"Dsmg", R"(\E[?69l)"},
    {"E3", R"(\E[3J)"},
    {"Enmg", R"(\E[?69h)"},
    {"Ms", R"(\E]52;%p1%s;%p2%s\007)"},
    {"PE", R"(\E[201~)"},
    {"PS", R"(\E[200~)"},
    {"Pst", R"(\E]7501;%p1%s\E\\)"},
    {"RV", R"(\E[>c)"},
    {"Se", R"(\E[2 q)"},
    {"Setulc", R"(\E[58:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m)"},
    {"Smulx", R"(\E[4:%p1%dm)"},
    {"Ss", R"(\E[%p1%d q)"},
    {"Sync", R"(\E[?2026%?%p1%{1}%-%tl%eh%;)"},
    {"XM", R"(\E[?1006;1000%?%p1%{1}%=%th%el%;)"},
    {"XR", R"(\E[>0q)"},
    {"acsc", R"(++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~)"},
    {"bel", R"(^G)"},
    {"blink", R"(\E[5m)"},
    {"bold", R"(\E[1m)"},
    {"cbt", R"(\E[Z)"},
    {"civis", R"(\E[?25l)"},
    {"clear", R"(\E[H\E[2J)"},
    {"cnorm", R"(\E[?12l\E[?25h)"},
    {"cr", R"(^M)"},
    {"csr", R"(\E[%i%p1%d;%p2%dr)"},
    {"cub", R"(\E[%p1%dD)"},
    {"cub1", R"(^H)"},
    {"cud", R"(\E[%p1%dB)"},
    {"cud1", R"(^J)"},
    {"cuf", R"(\E[%p1%dC)"},
    {"cuf1", R"(\E[C)"},
    {"cup", R"(\E[%i%p1%d;%p2%dH)"},
    {"cuu", R"(\E[%p1%dA)"},
    {"cuu1", R"(\E[A)"},
    {"cvvis", R"(\E[?12;25h)"},
    {"dch", R"(\E[%p1%dP)"},
    {"dch1", R"(\E[P)"},
    {"dim", R"(\E[2m)"},
    {"dl", R"(\E[%p1%dM)"},
    {"dl1", R"(\E[M)"},
    {"dsl", R"(\E]2;^G)"},
    {"ech", R"(\E[%p1%dX)"},
    {"ed", R"(\E[J)"},
    {"el", R"(\E[K)"},
    {"el1", R"(\E[1K)"},
    {"fd", R"(\E[?1004l)"},
    {"fe", R"(\E[?1004h)"},
    {"flash", R"(\E[?5h$<100/>\E[?5l)"},
    {"fsl", R"(^G)"},
    {"home", R"(\E[H)"},
    {"hpa", R"(\E[%i%p1%dG)"},
    {"ht", R"(^I)"},
    {"hts", R"(\EH)"},
    {"ich", R"(\E[%p1%d@)"},
    {"ich1", R"(\E[@)"},
    {"il", R"(\E[%p1%dL)"},
    {"il1", R"(\E[L)"},
    {"ind", R"(^J)"},
    {"indn", R"(\E[%p1%dS)"},
    {"initc",
     R"(\E]4;%p1%d;rgb:%p2%{255}%*%{1000}%/%2.2X/%p3%{255}%*%{1000}%/%2.2X/%p4%{255}%*%{1000}%/%2.2X\E\\)"},
    {"invis", R"(\E[8m)"},
    {"oc", R"(\E]104^G)"},
    {"op", R"(\E[39;49m)"},
    {"rc", R"(\E8)"},
    {"rep", R"(%p1%c\E[%p2%{1}%-%db)"},
    {"rev", R"(\E[7m)"},
    {"ri", R"(\EM)"},
    {"rin", R"(\E[%p1%dT)"},
    {"ritm", R"(\E[23m)"},
    {"rmacs", R"(\E(B)"},
    {"rmam", R"(\E[?7l)"},
    {"rmcup", R"(\E[?1049l)"},
    {"rmir", R"(\E[4l)"},
    {"rmkx", R"(\E[?1l\E>)"},
    {"rmso", R"(\E[27m)"},
    {"rmul", R"(\E[24m)"},
    {"rmxx", R"(\E[29m)"},
    {"rs1", R"(\E]\E\\\Ec)"},
    {"rv", R"(\E\\[[0-9]+;[0-9]+;[0-9]+c)"},
    {"sc", R"(\E7)"},
    {"setab", R"(\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m)"},
    {"setaf", R"(\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m)"},
    {"setrgbb", R"(\E[48:2:%p1%d:%p2%d:%p3%dm)"},
    {"setrgbf", R"(\E[38:2:%p1%d:%p2%d:%p3%dm)"},
    {"sgr",
     R"(%?%p9%t\E(0%e\E(B%;\E[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;m)"},
    {"sgr0", R"(\E(B\E[m)"},
    {"sitm", R"(\E[3m)"},
    {"smacs", R"(\E(0)"},
    {"smam", R"(\E[?7h)"},
    {"smcup", R"(\E[?1049h)"},
    {"smir", R"(\E[4h)"},
    {"smkx", R"(\E[?1h\E=)"},
    {"smso", R"(\E[7m)"},
    {"smul", R"(\E[4m)"},
    {"smxx", R"(\E[9m)"},
    {"tbc", R"(\E[3g)"},
    {"tsl", R"(\E]2;)"},
    {"u6", R"(\E[%i%d;%dR)"},
    {"u7", R"(\E[6n)"},
    {"u8", R"(\E[?%[;0123456789]c)"},
    {"u9", R"(\E[c)"},
    {"vpa", R"(\E[%i%p1%dd)"},
    {"xm", R"(\E[<%i%p3%d;%p1%d;%p2%d;%?%p4%tM%em%;)"},
    {"xr", R"(\EP>\\|[ -~]+a\E\\)"},
}};

// Ties the total to the figure reserved in build. It compares declared sizes, so a string table
// with fewer rows than its stated size still passes and holds entries with empty names; change the
// size together with the rows.
static_assert(booleansAndNumbers.size() + keys.size() + strings.size() == 271);

// Appends two upper-case digits per byte, high half first: 0x1B becomes "1B". Keys and values both
// go through it, so a lookup must use upper-case hex as well.
void appendHex(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and the shift would index
        // before the digit table.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
}

// Parameterised strings (those with a percent sign) are sent as written, so
// a program reads the same notation it would find in a terminfo source;
// every other value is sent as the bytes it stands for.
std::string resolveNotation(std::string_view value) {
    if (value.find('%') != std::string_view::npos) return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A NUL stands in for the character after the last one. It matches no escape below, so a
        // trailing backslash or caret is copied literally.
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        // Both characters of the pair are consumed, which keeps runs of backslashes aligned: in
        // rs1 the text \E\\\Ec reads as ESC, backslash, ESC, c.
        if (c == '\\' && (next == 'E' || next == '\\')) {
            out += next == 'E' ? '\x1b' : '\\';
            ++i;
        } else if (c == '^' && next == '?') {
            // DEL needs its own case: '?' is 63, just below the range that the subtraction of 64
            // covers. This is how kbs becomes 0x7F.
            out += '\x7f';
            ++i;
        } else if (c == '^' && next >= '@' && next <= '_') {
            // Maps '@' through '_' to 0x00 through 0x1F, so ^G is 71 - 64 = 7, the bell.
            out += static_cast<char>(next - 64);
            ++i;
        } else {
            // Anything else passes unchanged, including the $<100/> padding in flash.
            out += c;
        }
    }
    return out;
}

// Stores one complete reply. Co with "256" gets the key 436F and the reply ESC P 1+r436F=323536
// ESC \, while the boolean am gets ESC P 1+r616D ESC \.
void insert(std::unordered_map<std::string, std::string>& map, std::string_view name,
            const std::string* value) {
    std::string key;
    appendHex(key, name);
    std::string reply = "\x1bP1+r" + key;
    // Null means no value at all; a pointer to an empty string would still write the "=".
    if (value) {
        reply += '=';
        appendHex(reply, *value);
    }
    reply += "\x1b\\";
    // The key can be moved because the reply already holds its own copy. If a name occurs twice,
    // the later entry replaces the earlier one.
    map.insert_or_assign(std::move(key), std::move(reply));
}

std::unordered_map<std::string, std::string> build() {
    std::unordered_map<std::string, std::string> map;
    map.reserve(271);
    for (const Entry& e : booleansAndNumbers) {
        // This string only has to outlive the insert call, which encodes the characters into the
        // reply and keeps no pointer.
        const std::string digits(e.digits);
        insert(map, e.name, e.kind == Kind::number ? &digits : nullptr);
    }
    // The two arrays have different types because their sizes differ. Viewing both as spans lets
    // one loop handle them without copying the tables.
    for (const auto list :
         {std::span<const StringEntry>(keys), std::span<const StringEntry>(strings)}) {
        for (const StringEntry& e : list) {
            const std::string value = resolveNotation(e.value);
            insert(map, e.name, &value);
        }
    }
    return map;
}

}  // namespace

// The local static is initialised by the first caller while concurrent callers wait, and the
// returned reference stays valid until static objects are destroyed at program exit.
const std::unordered_map<std::string, std::string>& xtgettcapReplies() {
    static const std::unordered_map<std::string, std::string> replies = build();
    return replies;
}

}  // namespace tervix::TervixTerminfo
