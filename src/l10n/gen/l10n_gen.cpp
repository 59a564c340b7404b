// Build-time generator of the message catalogue. It reads the data files (messages.json, en.json and
// one file per other language), checks every language file present against English and the
// metadata, and writes the AppLocalizations class with one accessor per key plus one table of texts
// per language. Any fault in a data file is reported with its file and key and fails the build.
//
//   l10n_gen <data-dir> <output-dir> <language>...

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

const std::vector<std::string> kAllLanguages = {"de", "en", "es", "fr", "it", "ja", "ko", "pt", "zh"};
// Japanese, Korean and Chinese use one form for every count.
const std::set<std::string> kOtherOnly = {"ja", "ko", "zh"};

struct Message {
    std::string key;
    std::vector<std::string> params;  // "String", "int" or "Object"
    bool plural = false;
    int pluralSlot = -1;  // index of the one form among the plural messages
};

std::vector<std::string> g_errors;

void fail(const std::string &file, const std::string &key, const std::string &what) {
    g_errors.push_back(file + (key.empty() ? "" : ": \"" + key + "\"") + ": " + what);
}

bool readJson(const fs::path &path, Json &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(path.filename().string(), "", "cannot be read");
        return false;
    }
    try {
        out = Json::parse(in);
    } catch (const std::exception &e) {
        fail(path.filename().string(), "", std::string("is not valid JSON: ") + e.what());
        return false;
    }
    if (!out.is_object()) {
        fail(path.filename().string(), "", "must hold one JSON object");
        return false;
    }
    return true;
}

// The placeholder numbers of a text; false when a brace stands anywhere else.
bool placeholders(const std::string &text, std::set<int> &found) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            if (i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] == '}') {
                found.insert(text[i + 1] - '0');
                i += 2;
                continue;
            }
            return false;
        }
        if (text[i] == '}') return false;
    }
    return true;
}

std::string describe(const std::set<int> &s) {
    std::string out = "{";
    for (int i : s) out += (out.size() > 1 ? ", " : "") + std::string("{") + std::to_string(i) + "}";
    return out + "}";
}

// Checks one language file against the key list; the texts of English are the reference.
void checkLanguage(const std::string &lang, const Json &data, const std::vector<Message> &messages) {
    const std::string file = lang + ".json";
    std::set<std::string> known;
    for (const Message &m : messages) {
        known.insert(m.key);
        auto it = data.find(m.key);
        if (it == data.end()) {
            fail(file, m.key, "missing");
            continue;
        }
        std::set<int> wanted;
        for (size_t i = 0; i < m.params.size(); ++i) wanted.insert(int(i));
        auto checkText = [&](const Json &v, const std::string &form, bool mayDropCount) {
            const std::string where = form.empty() ? "" : " (" + form + " form)";
            if (!v.is_string()) {
                fail(file, m.key, "must be a text" + where);
                return;
            }
            std::set<int> found;
            if (!placeholders(v.get<std::string>(), found)) {
                fail(file, m.key, "has a brace that is not a placeholder {0}, {1} or {2}" + where);
                return;
            }
            if (found != wanted && !(mayDropCount && found.empty())) {
                fail(file, m.key, "has the placeholders " + describe(found) + " instead of " + describe(wanted) + where);
            }
        };
        if (!m.plural) {
            if (it->is_object()) {
                fail(file, m.key, "is not a plural message and must be one text");
                continue;
            }
            checkText(*it, "", false);
            continue;
        }
        if (!it->is_object()) {
            fail(file, m.key, "is a plural message: it needs an object of forms");
            continue;
        }
        const bool otherOnly = kOtherOnly.count(lang) > 0;
        std::set<std::string> forms;
        for (auto f = it->begin(); f != it->end(); ++f) forms.insert(f.key());
        const std::set<std::string> shape = otherOnly ? std::set<std::string>{"other"}
                                                      : std::set<std::string>{"one", "other"};
        if (forms != shape) {
            fail(file, m.key, otherOnly ? "must have only the form \"other\"" : "must have the forms \"one\" and \"other\"");
            continue;
        }
        checkText(it->at("other"), "other", false);
        if (!otherOnly) checkText(it->at("one"), "one", true);
    }
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (!known.count(it.key())) fail(file, it.key(), "is not a key of the catalogue (not in en.json)");
    }
}

// Reads the key list from en.json and the metadata, checking the metadata on the way.
std::vector<Message> readMessages(const Json &en, const Json &meta) {
    std::vector<Message> out;
    const Json empty = Json::object();
    const Json &described = meta.contains("messages") ? meta.at("messages") : empty;
    if (!described.is_object()) fail("messages.json", "messages", "must be an object");
    int pluralCount = 0;
    for (auto it = en.begin(); it != en.end(); ++it) {
        Message m;
        m.key = it.key();
        if (m.key.empty() || !std::islower(static_cast<unsigned char>(m.key[0])) ||
            !std::all_of(m.key.begin(), m.key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            fail("en.json", m.key, "is not a lowerCamelCase key");
            continue;
        }
        auto d = described.find(m.key);
        if (d != described.end()) {
            const Json &params = d->contains("params") ? d->at("params") : empty;
            if (!params.is_array() || params.empty() || params.size() > 3) {
                fail("messages.json", m.key, "needs \"params\": one to three of \"String\", \"int\", \"Object\"");
                continue;
            }
            for (const Json &p : params) {
                const std::string type = p.is_string() ? p.get<std::string>() : "";
                if (type != "String" && type != "int" && type != "Object") {
                    fail("messages.json", m.key, "has an unknown parameter type");
                }
                m.params.push_back(type);
            }
            m.plural = d->value("plural", false);
            if (m.plural && (m.params.size() != 1 || m.params[0] != "int")) {
                fail("messages.json", m.key, "a plural message has exactly one \"int\" parameter");
            }
            if (m.plural) m.pluralSlot = pluralCount++;
        }
        out.push_back(m);
    }
    for (auto it = described.begin(); it != described.end(); ++it) {
        if (!en.contains(it.key())) fail("messages.json", it.key(), "is described but not in en.json");
    }
    if (meta.contains("sameInEveryLanguage")) {
        for (const Json &k : meta.at("sameInEveryLanguage")) {
            if (!k.is_string() || !en.contains(k.get<std::string>())) fail("messages.json", k.dump(), "is not in en.json");
        }
    }
    if (meta.contains("equalTo")) {
        for (auto it = meta.at("equalTo").begin(); it != meta.at("equalTo").end(); ++it) {
            if (!en.contains(it.key()) || !it->is_string() || !en.contains(it->get<std::string>())) {
                fail("messages.json", it.key(), "equalTo names a key that is not in en.json");
            }
        }
    }
    return out;
}

// A UTF-8 text as the body of a C++ string literal: quotes, backslashes and control characters
// escaped (control characters as three-digit octal, which cannot swallow a following digit).
std::string literal(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string comment(const Json &value) {
    std::string text;
    if (value.is_object()) {
        text = value.contains("one") ? "one \"" + value.at("one").get<std::string>() + "\", " : "";
        text += "other \"" + value.at("other").get<std::string>() + "\"";
    } else {
        text = "\"" + value.get<std::string>() + "\"";
    }
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::string className(const std::string &lang) {
    return "AppLocalizations" + std::string(1, char(std::toupper(static_cast<unsigned char>(lang[0])))) + lang.substr(1);
}

std::string paramType(const std::string &type) {
    if (type == "int") return "qint64 ";
    if (type == "Object") return "const TextForm &";
    return "const QString &";
}

std::string signature(const Message &m, const std::string &qualifier) {
    std::string s = "QString " + qualifier + m.key + "(";
    for (size_t i = 0; i < m.params.size(); ++i) {
        s += (i ? ", " : "") + paramType(m.params[i]) + (m.plural ? "count" : "a" + std::to_string(i));
    }
    return s + ") const";
}

// Writes a file only when its content changed, so an unchanged catalogue rebuilds nothing.
void writeIfChanged(const fs::path &path, const std::string &content) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == content) return;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        std::cerr << "l10n_gen: cannot write " << path << "\n";
        std::exit(1);
    }
}

std::string header(const std::vector<Message> &messages, const Json &en, const std::vector<std::string> &langs) {
    std::ostringstream h;
    h << "// Generated by l10n_gen from src/l10n/data at build time: edit the data files, not this file.\n"
         "#pragma once\n\n"
         "#include \"l10n/text_form.h\"\n\n"
         "#include <QString>\n#include <QStringList>\n\n#include <memory>\n\nclass QObject;\n\n"
         "namespace qo {\n\n"
         "// The texts of the screens in one language: one accessor per message key. A fixed text is the\n"
         "// same stored QString on every call; a text with placeholders is built per call. Instances hold\n"
         "// nothing but their language and never change, so they are copied and shared freely.\n"
         "class AppLocalizations {\n"
         "public:\n"
         "    virtual ~AppLocalizations();\n"
         "    AppLocalizations(const AppLocalizations &) = default;\n"
         "    AppLocalizations &operator=(const AppLocalizations &) = default;\n\n"
         "    // The catalogue installed for the screens; a call where none is installed is a programming\n"
         "    // error and throws std::logic_error at once.\n"
         "    static std::shared_ptr<const AppLocalizations> of(const QObject *context = nullptr);\n"
         "    // The installed catalogue, or none (for the few screens that fall back to English texts).\n"
         "    static std::shared_ptr<const AppLocalizations> maybeOf(const QObject *context = nullptr);\n\n"
         "    // The language code of this catalogue (\"de\", \"en\", ...).\n"
         "    const QString &localeName() const { return m_localeName; }\n\n";
    int index = 0;
    for (const Message &m : messages) {
        h << "    // " << comment(en.at(m.key)) << "\n";
        if (m.params.empty()) {
            h << "    const QString &" << m.key << "() const { return m_texts[" << index << "]; }\n";
        } else {
            h << "    " << signature(m, "") << ";\n";
        }
        ++index;
    }
    h << "\nprotected:\n"
         "    AppLocalizations(const char *localeName, const QString *texts, bool hasOneForms);\n\n"
         "private:\n"
         "    QString m_localeName;\n"
         "    const QString *m_texts;\n"
         "    bool m_hasOneForms;\n"
         "};\n\n";
    for (const std::string &lang : langs) {
        h << "class " << className(lang) << " : public AppLocalizations {\npublic:\n    " << className(lang) << "();\n};\n\n";
    }
    h << "namespace l10n {\n\n"
         "inline constexpr int kMessageCount = "
      << messages.size()
      << ";\n"
         "// The entries of a language's table: every message in key order, then the plural one forms.\n"
         "inline constexpr int kTableSize = "
      << messages.size() + std::count_if(messages.begin(), messages.end(), [](const Message &m) { return m.plural; })
      << ";\n\n"
         "// The languages whose data file was present when the program was built, in catalogue order.\n"
         "const QStringList &builtLanguages();\n\n"
         "// A new catalogue for a built language code (\"de\"); nullptr for any other text.\n"
         "std::unique_ptr<AppLocalizations> makeCatalogue(const QString &languageCode);\n\n"
         "}  // namespace l10n\n"
         "}  // namespace qo\n";
    return h.str();
}

std::string accessors(const std::vector<Message> &messages, const std::vector<std::string> &langs) {
    std::ostringstream c;
    c << "// Generated by l10n_gen from src/l10n/data at build time: edit the data files, not this file.\n"
         "#include \"l10n/app_localizations.h\"\n\n"
         "namespace qo {\n\n"
         "AppLocalizations::AppLocalizations(const char *localeName, const QString *texts, bool hasOneForms)\n"
         "    : m_localeName(QString::fromLatin1(localeName)), m_texts(texts), m_hasOneForms(hasOneForms) {}\n\n"
         "AppLocalizations::~AppLocalizations() = default;\n";
    const int keys = int(messages.size());
    int index = 0;
    for (const Message &m : messages) {
        const int at = index++;
        if (m.params.empty()) continue;
        c << "\n" << signature(m, "AppLocalizations::") << " {\n";
        if (m.plural) {
            c << "    return l10n::pluralForm(m_texts[" << keys + m.pluralSlot << "], m_texts[" << at
              << "], m_hasOneForms, count);\n}\n";
            continue;
        }
        c << "    return l10n::fillPlaceholders(m_texts[" << at << "], {";
        for (size_t i = 0; i < m.params.size(); ++i) {
            const std::string a = "a" + std::to_string(i);
            c << (i ? ", " : "")
              << (m.params[i] == "int" ? "QString::number(" + a + ")" : m.params[i] == "Object" ? a + ".text()" : a);
        }
        c << "});\n}\n";
    }
    c << "\nnamespace l10n {\n\n"
         "const QStringList &builtLanguages() {\n    static const QStringList kLanguages{";
    for (size_t i = 0; i < langs.size(); ++i) c << (i ? ", " : "") << "QStringLiteral(\"" << langs[i] << "\")";
    c << "};\n    return kLanguages;\n}\n\n"
         "std::unique_ptr<AppLocalizations> makeCatalogue(const QString &languageCode) {\n";
    for (const std::string &lang : langs) {
        c << "    if (languageCode == QLatin1String(\"" << lang << "\")) return std::make_unique<" << className(lang)
          << ">();\n";
    }
    c << "    return nullptr;\n}\n\n}  // namespace l10n\n}  // namespace qo\n";
    return c.str();
}

std::string table(const std::string &lang, const Json &data, const std::vector<Message> &messages) {
    const bool otherOnly = kOtherOnly.count(lang) > 0;
    std::ostringstream c;
    c << "// Generated by l10n_gen from src/l10n/data/" << lang
      << ".json at build time: edit the data file, not this file.\n"
         "#include \"l10n/app_localizations.h\"\n\n"
         "#include <iterator>\n\n"
         "namespace qo {\n"
         "namespace {\n\n"
         "// Every message in key order, then the one forms of the plural messages.\n"
         "const QString *texts() {\n"
         "    static const QString kTexts[] = {\n";
    std::vector<const Message *> plurals;
    for (const Message &m : messages) {
        const Json &v = data.at(m.key);
        const std::string text = m.plural ? v.at("other").get<std::string>() : v.get<std::string>();
        c << "        QStringLiteral(\"" << literal(text) << "\"),\n";
        if (m.plural) plurals.push_back(&m);
    }
    for (const Message *m : plurals) {
        if (otherOnly) {
            c << "        QString(),\n";
        } else {
            c << "        QStringLiteral(\"" << literal(data.at(m->key).at("one").get<std::string>()) << "\"),\n";
        }
    }
    c << "    };\n"
         "    static_assert(std::size(kTexts) == "
      << messages.size() + plurals.size()
      << ");\n"
         "    return kTexts;\n}\n\n"
         "}  // namespace\n\n"
      << className(lang) << "::" << className(lang) << "() : AppLocalizations(\"" << lang << "\", texts(), "
      << (otherOnly ? "false" : "true") << ") {}\n\n}  // namespace qo\n";
    return c.str();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::cerr << "usage: l10n_gen <data-dir> <output-dir> <language>...\n";
        return 2;
    }
    const fs::path dataDir = argv[1];
    const fs::path outDir = argv[2];
    std::vector<std::string> langs;
    for (int i = 3; i < argc; ++i) langs.push_back(argv[i]);
    for (const std::string &lang : langs) {
        if (std::find(kAllLanguages.begin(), kAllLanguages.end(), lang) == kAllLanguages.end()) {
            fail(lang + ".json", "", "is not one of the catalogue's languages");
        }
    }
    if (std::find(langs.begin(), langs.end(), "en") == langs.end()) fail("en.json", "", "is required");
    std::sort(langs.begin(), langs.end(), [](const std::string &a, const std::string &b) {
        return std::find(kAllLanguages.begin(), kAllLanguages.end(), a) <
               std::find(kAllLanguages.begin(), kAllLanguages.end(), b);
    });

    Json en, meta;
    std::map<std::string, Json> data;
    if (g_errors.empty() && readJson(dataDir / "en.json", en) && readJson(dataDir / "messages.json", meta)) {
        const std::vector<Message> messages = readMessages(en, meta);
        for (const std::string &lang : langs) {
            if (lang != "en" && !readJson(dataDir / (lang + ".json"), data[lang])) continue;
            checkLanguage(lang, lang == "en" ? en : data[lang], messages);
        }
        if (g_errors.empty()) {
            fs::create_directories(outDir);
            writeIfChanged(outDir / "app_localizations.h", header(messages, en, langs));
            writeIfChanged(outDir / "app_localizations.cpp", accessors(messages, langs));
            for (const std::string &lang : langs) {
                writeIfChanged(outDir / ("app_localizations_" + lang + ".cpp"),
                               table(lang, lang == "en" ? en : data[lang], messages));
            }
            return 0;
        }
    }
    std::cerr << "The message catalogue has " << g_errors.size() << " fault(s):\n";
    for (const std::string &e : g_errors) std::cerr << "  " << e << "\n";
    return 1;
}
