// The catalogue's data files, language by language: every key with a text, the placeholders and
// plural forms of English, the texts that read the same everywhere or equal another key, the texts
// the screens' descriptions give in other languages, and the toolkit's own button labels.

#include "l10n/catalogue.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>

using Json = nlohmann::ordered_json;

namespace {

const std::vector<std::string> kLanguages = {"de", "en", "es", "fr", "it", "ja", "ko", "pt", "zh"};

bool otherOnly(const std::string &lang) { return lang == "ja" || lang == "ko" || lang == "zh"; }

Json readData(const std::string &name) {
    const std::filesystem::path path = std::filesystem::path(QO_L10N_DATA_DIR) / (name + ".json");
    std::ifstream in(path);
    if (!in) return Json();
    return Json::parse(in);
}

// The placeholder numbers of a text in the order they stand, or -1 for a brace that is none.
std::vector<int> placeholders(const std::string &text) {
    std::vector<int> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] == '}') {
            out.push_back(text[i + 1] - '0');
            i += 2;
        } else if (text[i] == '{' || text[i] == '}') {
            out.push_back(-1);
        }
    }
    return out;
}

std::set<int> asSet(const std::vector<int> &v) { return {v.begin(), v.end()}; }

class LanguageFile : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        en = readData("en");
        meta = readData("messages");
        data = readData(GetParam());
        ASSERT_TRUE(data.is_object()) << GetParam() << ".json is missing or not a JSON object";
    }
    bool plural(const std::string &key) const {
        return meta["messages"].contains(key) && meta["messages"][key].value("plural", false);
    }
    // Every text of a key: the text itself, or each plural form with its name.
    std::vector<std::pair<std::string, std::string>> forms(const Json &v) const {
        if (v.is_string()) return {{"", v.get<std::string>()}};
        std::vector<std::pair<std::string, std::string>> out;
        for (auto it = v.begin(); it != v.end(); ++it) out.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : "");
        return out;
    }
    Json en, meta, data;
};

TEST_P(LanguageFile, HasEveryKeyOfEnglishWithAText) {
    for (auto it = en.begin(); it != en.end(); ++it) {
        ASSERT_TRUE(data.contains(it.key())) << GetParam() << ": missing " << it.key();
        for (const auto &[form, text] : forms(data[it.key()])) {
            EXPECT_FALSE(text.empty()) << GetParam() << ": " << it.key() << " " << form << " is empty";
        }
    }
    for (auto it = data.begin(); it != data.end(); ++it) {
        EXPECT_TRUE(en.contains(it.key())) << GetParam() << ": " << it.key() << " is not a key of en.json";
    }
}

TEST_P(LanguageFile, KeepsThePlaceholdersOfEnglishAndNoOtherBraces) {
    for (auto it = en.begin(); it != en.end(); ++it) {
        if (!data.contains(it.key())) continue;
        const Json &params = meta["messages"].contains(it.key()) ? meta["messages"][it.key()]["params"] : Json::array();
        std::set<int> wanted;
        for (size_t i = 0; i < params.size(); ++i) wanted.insert(int(i));
        for (const auto &[form, text] : forms(data[it.key()])) {
            const std::set<int> found = asSet(placeholders(text));
            EXPECT_EQ(found.count(-1), 0u) << GetParam() << ": " << it.key() << " has a stray brace: " << text;
            // A one form may leave the count out ("Copied").
            if (form == "one" && found.empty()) continue;
            EXPECT_EQ(found, wanted) << GetParam() << ": " << it.key() << " " << form << ": " << text;
        }
    }
}

TEST_P(LanguageFile, HasThePluralFormsOfItsLanguage) {
    const std::set<std::string> shape =
        otherOnly(GetParam()) ? std::set<std::string>{"other"} : std::set<std::string>{"one", "other"};
    for (auto it = en.begin(); it != en.end(); ++it) {
        if (!data.contains(it.key())) continue;
        const Json &v = data[it.key()];
        if (!plural(it.key())) {
            EXPECT_TRUE(v.is_string()) << GetParam() << ": " << it.key() << " must be one text";
            continue;
        }
        ASSERT_TRUE(v.is_object()) << GetParam() << ": " << it.key() << " needs plural forms";
        std::set<std::string> names;
        for (auto f = v.begin(); f != v.end(); ++f) names.insert(f.key());
        EXPECT_EQ(names, shape) << GetParam() << ": " << it.key();
        // The one form is the text for exactly one: it holds the digit 1 or no number at all.
        if (v.contains("one")) {
            const std::string one = v["one"].get<std::string>();
            EXPECT_EQ(one.find_first_of("023456789"), std::string::npos) << GetParam() << ": " << it.key() << ": " << one;
        }
    }
}

TEST_P(LanguageFile, KeepsTheTextsThatReadTheSameEverywhere) {
    for (const Json &k : meta["sameInEveryLanguage"]) {
        const std::string key = k.get<std::string>();
        EXPECT_EQ(data.value(key, Json()), en[key]) << GetParam() << ": " << key;
    }
}

TEST_P(LanguageFile, KeepsTheKeysThatEqualAnotherKeyEqual) {
    for (auto it = meta["equalTo"].begin(); it != meta["equalTo"].end(); ++it) {
        EXPECT_EQ(data.value(it.key(), Json()), data.value(it->get<std::string>(), Json()))
            << GetParam() << ": " << it.key() << " must equal " << it->get<std::string>();
    }
    // The cron tool's copy message reads like the chmod calculator's, and in Chinese like the hash tool's.
    const std::string twin = GetParam() == "zh" ? "hashCopied" : "chmodCopied";
    EXPECT_EQ(data.value("crontabCopied", Json()), data.value(twin, Json())) << GetParam();
}

// Messages whose placeholders stand in the English order in every language.
TEST_P(LanguageFile, KeepsThePlaceholderOrderWhereItMustNotChange) {
    std::vector<std::string> keys = {"terminalStatusReconnecting", "wifiTriggerPrompt", "sftpTransferProgress",
                                     "macroRunning", "sftpReuploadRowMeta", "sftpReuploadDone", "fleetErrorTimeout",
                                     "fleetErrorUnreachable", "monitorAlertEntry", "passwordGenEntropy"};
    if (!otherOnly(GetParam())) keys.push_back("hashRemoteResult");
    for (const std::string &key : keys) {
        if (!data.contains(key) || !data[key].is_string()) continue;
        const std::vector<int> order = placeholders(data[key].get<std::string>());
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << GetParam() << ": " << key << ": " << data[key];
    }
}

struct GivenRow {
    const char *lang;
    const char *key;
    const char *text;  // the text, or the other form of a plural message
    const char *one;   // the one form of a plural message; nullptr for a text or a language without one
};

// The texts that the descriptions of the screens give in other languages, to be used exactly.
const GivenRow kGivenRows[] = {
    {"de", "tmuxSessionsWindows", "{0} Fenster", "1 Fenster"},
    {"en", "tmuxSessionsWindows", "{0} windows", "1 window"},
    {"es", "tmuxSessionsWindows", "{0} ventanas", "1 ventana"},
    {"fr", "tmuxSessionsWindows", "{0} fenêtres", "1 fenêtre"},
    {"it", "tmuxSessionsWindows", "{0} finestre", "1 finestra"},
    {"ja", "tmuxSessionsWindows", "{0} 個のウィンドウ", nullptr},
    {"ko", "tmuxSessionsWindows", "창 {0}개", nullptr},
    {"pt", "tmuxSessionsWindows", "{0} janelas", "1 janela"},
    {"zh", "tmuxSessionsWindows", "{0} 个窗口", nullptr},
    {"ja", "terminalStatusLocalMacSystemKeyMismatch",
     "このMacのSSHサーバーが/etc/ssh以外のホスト鍵を使っている場合（例：HomebrewのOpenSSH）は、設定 → "
     "{1}で「{0}」を使ってから、もう一度お試しください。",
     nullptr},
    {"ko", "terminalStatusLocalMacSystemKeyMismatch",
     "이 Mac의 SSH 서버가 /etc/ssh 밖의 호스트 키를 사용한다면(예: Homebrew의 OpenSSH) 설정 → {1}에서 '{0}'을(를) 사용한 뒤 "
     "다시 시도하세요.",
     nullptr},
    {"zh", "terminalStatusLocalMacSystemKeyMismatch",
     "如果这台 Mac 的 SSH 服务器使用 /etc/ssh 之外的主机密钥（例如 Homebrew 的 OpenSSH），请在 设置 → {1} "
     "中使用“{0}”，然后重试。",
     nullptr},
    {"ja", "terminalStatusLocalMacPinnedKeyMismatch",
     "このMacのSSHホスト鍵を意図的に再生成した場合は、設定 → {1}で「{0}」を使ってから、もう一度お試しください。", nullptr},
    {"ko", "terminalStatusLocalMacPinnedKeyMismatch",
     "이 Mac의 SSH 호스트 키를 일부러 다시 생성했다면 설정 → {1}에서 '{0}'을(를) 사용한 뒤 다시 시도하세요.", nullptr},
    {"zh", "terminalStatusLocalMacPinnedKeyMismatch",
     "如果你是有意重新生成了这台 Mac 的 SSH 主机密钥，请在 设置 → {1} 中使用“{0}”，然后重试。", nullptr},
    {"de", "localTerminalTitle", "Lokales Terminal", nullptr},
    {"de", "wifiTriggerPrompt", "Im WLAN \"{0}\" — {1} öffnen?", nullptr},
    {"ja", "wifiTriggerPrompt", "Wi-Fi「{0}」に接続中 — {1} を開きますか?", nullptr},
    {"de", "multiexecPasteWarning", "Wird gleichzeitig in {0} Sitzungen eingefügt.", "Wird in 1 Sitzung eingefügt."},
    {"en", "multiexecPasteWarning", "This will be pasted into {0} sessions at once.", "This will be pasted into 1 session."},
    {"es", "multiexecPasteWarning", "Se pegará en {0} sesiones a la vez.", "Se pegará en 1 sesión."},
    {"fr", "multiexecPasteWarning", "Sera collé dans {0} sessions à la fois.", "Sera collé dans 1 session."},
    {"it", "multiexecPasteWarning", "Verrà incollato in {0} sessioni contemporaneamente.", "Verrà incollato in 1 sessione."},
    {"ja", "multiexecPasteWarning", "{0} 個のセッションに同時に貼り付けられます。", nullptr},
    {"ko", "multiexecPasteWarning", "{0}개 세션에 동시에 붙여넣습니다.", nullptr},
    {"pt", "multiexecPasteWarning", "Será colado em {0} sessões ao mesmo tempo.", "Será colado em 1 sessão."},
    {"zh", "multiexecPasteWarning", "将同时粘贴到 {0} 个会话。", nullptr},
    {"de", "qrExportConnectionCount", "{0} Verbindungen", "1 Verbindung"},
    {"en", "qrExportConnectionCount", "{0} connections", "1 connection"},
    {"es", "qrExportConnectionCount", "{0} conexiones", "1 conexión"},
    {"fr", "qrExportConnectionCount", "{0} connexions", "1 connexion"},
    {"it", "qrExportConnectionCount", "{0} connessioni", "1 connessione"},
    {"ja", "qrExportConnectionCount", "{0}件の接続", nullptr},
    {"ko", "qrExportConnectionCount", "연결 {0}개", nullptr},
    {"pt", "qrExportConnectionCount", "{0} ligações", "1 ligação"},
    {"zh", "qrExportConnectionCount", "{0} 个连接", nullptr},
    {"de", "qrImportConfirmBody",
     "{0} Verbindungen importieren?\n\nHinweis: SSH-Schlüssel müssen manuell importiert werden.",
     "1 Verbindung importieren?\n\nHinweis: SSH-Schlüssel müssen manuell importiert werden."},
    {"en", "qrImportConfirmBody", "Import {0} connections?\n\nNote: SSH keys must be imported manually.",
     "Import 1 connection?\n\nNote: SSH keys must be imported manually."},
    {"es", "qrImportConfirmBody", "¿Importar {0} conexiones?\n\nNota: las claves SSH deben importarse manualmente.",
     "¿Importar 1 conexión?\n\nNota: las claves SSH deben importarse manualmente."},
    {"fr", "qrImportConfirmBody",
     "Importer {0} connexions ?\n\nRemarque : les clés SSH doivent être importées manuellement.",
     "Importer 1 connexion ?\n\nRemarque : les clés SSH doivent être importées manuellement."},
    {"it", "qrImportConfirmBody",
     "Importare {0} connessioni?\n\nNota: le chiavi SSH devono essere importate manualmente.",
     "Importare 1 connessione?\n\nNota: le chiavi SSH devono essere importate manualmente."},
    {"ja", "qrImportConfirmBody", "{0}件の接続をインポートしますか？\n\n注意：SSH キーは手動でインポートする必要があります。",
     nullptr},
    {"ko", "qrImportConfirmBody", "연결 {0}개를 가져올까요?\n\n참고: SSH 키는 수동으로 가져와야 합니다.", nullptr},
    {"pt", "qrImportConfirmBody", "Importar {0} ligações?\n\nNota: as chaves SSH têm de ser importadas manualmente.",
     "Importar 1 ligação?\n\nNota: as chaves SSH têm de ser importadas manualmente."},
    {"zh", "qrImportConfirmBody", "导入 {0} 个连接？\n\n注意：SSH 密钥需手动导入。", nullptr},
    {"de", "qrImportedCount", "{0} Verbindungen importiert", "1 Verbindung importiert"},
    {"en", "qrImportedCount", "{0} connections imported", "1 connection imported"},
    {"es", "qrImportedCount", "{0} conexiones importadas", "1 conexión importada"},
    {"fr", "qrImportedCount", "{0} connexions importées", "1 connexion importée"},
    {"it", "qrImportedCount", "{0} connessioni importate", "1 connessione importata"},
    {"ja", "qrImportedCount", "{0}件の接続をインポートしました", nullptr},
    {"ko", "qrImportedCount", "연결 {0}개를 가져왔습니다", nullptr},
    {"pt", "qrImportedCount", "{0} ligações importadas", "1 ligação importada"},
    {"zh", "qrImportedCount", "已导入 {0} 个连接", nullptr},
    {"de", "vpnUsedBy", "Von {0} Verbindungen verwendet", "Von 1 Verbindung verwendet"},
    {"en", "vpnUsedBy", "Used by {0} connections", "Used by 1 connection"},
    {"es", "vpnUsedBy", "Usado por {0} conexiones", "Usado por 1 conexión"},
    {"fr", "vpnUsedBy", "Utilisé par {0} connexions", "Utilisé par 1 connexion"},
    {"it", "vpnUsedBy", "Usato da {0} connessioni", "Usato da 1 connessione"},
    {"ja", "vpnUsedBy", "{0} 件の接続で使用中", nullptr},
    {"ko", "vpnUsedBy", "연결 {0}개에서 사용 중", nullptr},
    {"pt", "vpnUsedBy", "Usado por {0} ligações", "Usado por 1 ligação"},
    {"zh", "vpnUsedBy", "{0} 个连接在使用", nullptr},
    {"de", "multiexecBarLabel", "MULTIEXEC → {0} Sitzungen", "MULTIEXEC → 1 Sitzung"},
    {"en", "multiexecBarLabel", "MULTIEXEC → {0} sessions", "MULTIEXEC → 1 session"},
    {"es", "multiexecBarLabel", "MULTIEXEC → {0} sesiones", "MULTIEXEC → 1 sesión"},
    {"fr", "multiexecBarLabel", "MULTIEXEC → {0} sessions", "MULTIEXEC → 1 session"},
    {"it", "multiexecBarLabel", "MULTIEXEC → {0} sessioni", "MULTIEXEC → 1 sessione"},
    {"ja", "multiexecBarLabel", "MULTIEXEC → {0} セッション", nullptr},
    {"ko", "multiexecBarLabel", "MULTIEXEC → {0}개 세션", nullptr},
    {"pt", "multiexecBarLabel", "MULTIEXEC → {0} sessões", "MULTIEXEC → 1 sessão"},
    {"zh", "multiexecBarLabel", "MULTIEXEC → {0} 个会话", nullptr},
    {"de", "multiexecWarning", "Was du tippst, geht an {0} Server.", "Was du tippst, geht an 1 Server."},
    {"en", "multiexecWarning", "What you type goes to {0} servers.", "What you type goes to 1 server."},
    {"es", "multiexecWarning", "Lo que escribas va a {0} servidores.", "Lo que escribas va a 1 servidor."},
    {"fr", "multiexecWarning", "Ce que vous tapez part vers {0} serveurs.", "Ce que vous tapez part vers 1 serveur."},
    {"it", "multiexecWarning", "Quello che scrivi va a {0} server.", "Quello che scrivi va a 1 server."},
    {"ja", "multiexecWarning", "入力した内容は {0} 台のサーバーに送られます。", nullptr},
    {"ko", "multiexecWarning", "입력한 내용이 서버 {0}대로 전송됩니다.", nullptr},
    {"pt", "multiexecWarning", "O que escreveres vai para {0} servidores.", "O que escreveres vai para 1 servidor."},
    {"zh", "multiexecWarning", "你输入的内容会发送到 {0} 台服务器。", nullptr},
    {"de", "macrosStepCount", "{0} Schritte", "1 Schritt"},
    {"en", "macrosStepCount", "{0} steps", "1 step"},
    {"es", "macrosStepCount", "{0} pasos", "1 paso"},
    {"fr", "macrosStepCount", "{0} étapes", "1 étape"},
    {"it", "macrosStepCount", "{0} passi", "1 passo"},
    {"ja", "macrosStepCount", "{0} ステップ", nullptr},
    {"ko", "macrosStepCount", "{0}단계", nullptr},
    {"pt", "macrosStepCount", "{0} passos", "1 passo"},
    {"zh", "macrosStepCount", "{0} 步", nullptr},
    {"de", "dnsResultsCount", "{0} Einträge", "1 Eintrag"},
    {"en", "dnsResultsCount", "{0} records", "1 record"},
    {"es", "dnsResultsCount", "{0} registros", "1 registro"},
    {"fr", "dnsResultsCount", "{0} enregistrements", "1 enregistrement"},
    {"it", "dnsResultsCount", "{0} record", "1 record"},
    {"ja", "dnsResultsCount", "{0} 件", nullptr},
    {"ko", "dnsResultsCount", "{0}개 레코드", nullptr},
    {"pt", "dnsResultsCount", "{0} registros", "1 registro"},
    {"zh", "dnsResultsCount", "{0} 条记录", nullptr},
    {"de", "iperfDurationOption", "{0} s", nullptr},
    {"en", "iperfDurationOption", "{0} s", nullptr},
    {"es", "iperfDurationOption", "{0} s", nullptr},
    {"fr", "iperfDurationOption", "{0} s", nullptr},
    {"it", "iperfDurationOption", "{0} s", nullptr},
    {"ja", "iperfDurationOption", "{0}秒", nullptr},
    {"ko", "iperfDurationOption", "{0}초", nullptr},
    {"pt", "iperfDurationOption", "{0} s", nullptr},
    {"zh", "iperfDurationOption", "{0} 秒", nullptr},
    {"de", "subnetCalcRangeCount", "{0} Blöcke, die den Bereich genau abdecken", "1 Block, der den Bereich genau abdeckt"},
    {"en", "subnetCalcRangeCount", "{0} blocks, covering the range exactly", "1 block, covering the range exactly"},
    {"es", "subnetCalcRangeCount", "{0} bloques, que cubren el rango exacto", "1 bloque, que cubre el rango exacto"},
    {"fr", "subnetCalcRangeCount", "{0} blocs, couvrant exactement la plage", "1 bloc, couvrant exactement la plage"},
    {"it", "subnetCalcRangeCount", "{0} blocchi, che coprono esattamente l'intervallo",
     "1 blocco, che copre esattamente l'intervallo"},
    {"ja", "subnetCalcRangeCount", "{0} 個のブロックで範囲をちょうど網羅します", nullptr},
    {"ko", "subnetCalcRangeCount", "{0}개 블록으로 범위를 정확히 덮습니다", nullptr},
    {"pt", "subnetCalcRangeCount", "{0} blocos, que cobrem exatamente o intervalo", "1 bloco, que cobre exatamente o intervalo"},
    {"zh", "subnetCalcRangeCount", "{0} 个块，正好覆盖该范围", nullptr},
    {"ja", "terminalOpenInTool", "{0}で開く", nullptr},
    {"ja", "hashRemoteResult", "{1} の {0}", nullptr},
    {"ko", "hashRemoteResult", "{1}의 {0}", nullptr},
    {"zh", "hashRemoteResult", "{1} 上的 {0}", nullptr},
    {"de", "idGenCopied", "{0} Kennungen kopiert", "Kopiert"},
    {"en", "idGenCopied", "{0} identifiers copied", "Copied"},
    {"es", "idGenCopied", "{0} identificadores copiados", "Copiado"},
    {"fr", "idGenCopied", "{0} identifiants copiés", "Copié"},
    {"it", "idGenCopied", "{0} identificatori copiati", "Copiato"},
    {"ja", "idGenCopied", "{0} 件の識別子をコピーしました", nullptr},
    {"ko", "idGenCopied", "식별자 {0}개를 복사했습니다", nullptr},
    {"pt", "idGenCopied", "{0} identificadores copiados", "Copiado"},
    {"zh", "idGenCopied", "已复制 {0} 个标识符", nullptr},
    {"de", "cronSentenceJoin", ", ", nullptr},
    {"en", "cronSentenceJoin", ", ", nullptr},
    {"es", "cronSentenceJoin", ", ", nullptr},
    {"fr", "cronSentenceJoin", ", ", nullptr},
    {"it", "cronSentenceJoin", ", ", nullptr},
    {"ja", "cronSentenceJoin", "、", nullptr},
    {"ko", "cronSentenceJoin", ", ", nullptr},
    {"pt", "cronSentenceJoin", ", ", nullptr},
    {"zh", "cronSentenceJoin", "，", nullptr},
    {"de", "monitorNetwork", "Netzwerk", nullptr},
    {"es", "monitorNetwork", "Red", nullptr},
    {"fr", "monitorNetwork", "Réseau", nullptr},
    {"ja", "monitorNetwork", "ネットワーク", nullptr},
    {"ko", "monitorNetwork", "네트워크", nullptr},
    {"pt", "monitorNetwork", "Rede", nullptr},
    {"zh", "monitorNetwork", "网络", nullptr},
    {"de", "toolsSectionNetwork", "Netzwerk", nullptr},
    {"es", "toolsSectionNetwork", "Red", nullptr},
    {"fr", "toolsSectionNetwork", "Réseau", nullptr},
    {"ja", "toolsSectionNetwork", "ネットワーク", nullptr},
    {"ko", "toolsSectionNetwork", "네트워크", nullptr},
    {"pt", "toolsSectionNetwork", "Rede", nullptr},
    {"zh", "toolsSectionNetwork", "网络", nullptr},
    {"de", "whoisLookup", "Abfragen", nullptr},
    {"es", "whoisLookup", "Consultar", nullptr},
    {"fr", "whoisLookup", "Rechercher", nullptr},
    {"ja", "whoisLookup", "検索", nullptr},
    {"ko", "whoisLookup", "조회", nullptr},
    {"pt", "whoisLookup", "Consultar", nullptr},
    {"de", "fmtPaste", "Einfügen", nullptr},
    {"de", "jwtPaste", "Einfügen", nullptr},
    {"ja", "dbRefresh", "更新", nullptr},
};

// Rows whose text is the same for several keys: the keys, then the text in each of the nine languages
// in catalogue order (de, en, es, fr, it, ja, ko, pt, zh).
struct SharedRow {
    std::vector<const char *> keys;
    std::array<const char *, 9> texts;
};

const SharedRow kSharedRows[] = {
    {{"networkResultCopy", "crontabCopy", "encodersCopy", "fmtCopy", "hashCopy", "idGenCopy", "jwtCopy", "macVendorCopy",
      "passwordGenCopy", "timestampCopy"},
     {"Kopieren", "Copy", "Copiar", "Copier", "Copia", "コピー", "복사", "Copiar", "复制"}},
    {{"kelpoConfirm"}, {"Bestätigen", "Confirm", "Confirmar", "Confirmer", "Conferma", "確認", "확인", "Confirmar", "确认"}},
    {{"dbCredentialsConnect"}, {"Verbinden", "Connect", "Conectar", "Se connecter", "Connetti", "接続", "연결", "Conectar", "连接"}},
    {{"dnsRecordType"}, {"Typ", "Type", "Tipo", "Type", "Tipo", "タイプ", "유형", "Tipo", "类型"}},
    {{"dnsServerLabel"}, {"Server", "Server", "Servidor", "Serveur", "Server", "サーバー", "서버", "Servidor", "服务器"}},
    {{"encodersResultLabel"}, {"Ergebnis", "Result", "Resultado", "Résultat", "Risultato", "結果", "결과", "Resultado", "结果"}},
    {{"fmtCopied", "passwordGenCopied"},
     {"Kopiert", "Copied", "Copiado", "Copié", "Copiato", "コピーしました", "복사됨", "Copiado", "已复制"}},
    {{"hashSourceText", "hashTextLabel"}, {"Text", "Text", "Texto", "Texte", "Testo", "テキスト", "텍스트", "Texto", "文本"}},
    {{"pingHostRequired"},
     {"Host erforderlich", "Host required", "Host requerido", "Hôte requis", "Host richiesto", "ホストが必要です", "호스트 필요",
      "Host requerido", "需要主机"}},
    {{"iperfPort", "targetPortLabel"}, {"Port", "Port", "Puerto", "Port", "Porta", "ポート", "포트", "Porta", "端口"}},
    {{"iperfProtocol"},
     {"Protokoll", "Protocol", "Protocolo", "Protocole", "Protocollo", "プロトコル", "프로토콜", "Protocolo", "协议"}},
    {{"iperfStatAverage"}, {"Durchschnitt", "Average", "Media", "Moyenne", "Media", "平均", "평균", "Média", "平均"}},
    {{"iperfStatDownload"},
     {"Download", "Download", "Bajada", "Réception", "Download", "ダウンロード", "다운로드", "Download", "下载"}},
    {{"iperfStatUpload"}, {"Upload", "Upload", "Subida", "Envoi", "Upload", "アップロード", "업로드", "Upload", "上传"}},
    {{"iperfStop"}, {"Stoppen", "Stop", "Parar", "Arrêter", "Ferma", "停止", "중지", "Parar", "停止"}},
    {{"jwtClear"}, {"Leeren", "Clear", "Limpiar", "Effacer", "Pulisci", "消去", "지우기", "Limpar", "清空"}},
    {{"macVendorInputLabel"},
     {"MAC-Adresse", "MAC address", "Dirección MAC", "Adresse MAC", "Indirizzo MAC", "MAC アドレス", "MAC 주소", "Endereço MAC",
      "MAC 地址"}},
    {{"portScanHost", "tlsHost"}, {"Host", "Host", "Host", "Hôte", "Host", "ホスト", "호스트", "Host", "主机"}},
    {{"sqliteRailDatabases"},
     {"Datenbanken", "Databases", "Bases de datos", "Bases de données", "Database", "データベース", "데이터베이스",
      "Bases de dados", "数据库"}},
    {{"sqliteRailHistory"},
     {"Verlauf", "History", "Histórico", "Historique", "Cronologia", "履歴", "기록", "Histórico", "历史"}},
    {{"sqliteRailSnippets", "sqlSnippetsTitle"},
     {"Snippets", "Snippets", "Snippets", "Snippets", "Snippet", "スニペット", "스니펫", "Snippets", "代码片段"}},
    {{"sqliteRun"}, {"Ausführen", "Run", "Ejecutar", "Exécuter", "Esegui", "実行", "실행", "Executar", "运行"}},
    {{"wolName"}, {"Name", "Name", "Nombre", "Nom", "Nome", "名前", "이름", "Nome", "名称"}},
};

TEST_P(LanguageFile, UsesTheGivenTextsExactly) {
    const std::string lang = GetParam();
    for (const GivenRow &row : kGivenRows) {
        if (lang != row.lang) continue;
        const Json v = data.value(row.key, Json());
        if (plural(row.key)) {
            Json want = {{"other", row.text}};
            if (row.one) want["one"] = row.one;
            const Json got = v.is_object() ? v : Json::object();
            EXPECT_EQ(got.value("other", Json()), want["other"]) << lang << ": " << row.key;
            EXPECT_EQ(got.value("one", Json()), want.value("one", Json())) << lang << ": " << row.key;
        } else {
            EXPECT_EQ(v, Json(row.text)) << lang << ": " << row.key;
        }
    }
    const size_t column = std::find(kLanguages.begin(), kLanguages.end(), lang) - kLanguages.begin();
    for (const SharedRow &row : kSharedRows) {
        for (const char *key : row.keys) EXPECT_EQ(data.value(key, Json()), Json(row.texts[column])) << lang << ": " << key;
    }
}

// Qt's label without its keyboard mnemonic: "Einf&ügen" reads "Einfügen", "貼り付け(&P)" reads "貼り付け".
QString withoutMnemonic(QString label) {
    label.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
    return label.remove(QLatin1Char('&'));
}

// The standard buttons read as Qt's own dialogs and text fields read them in the same language.
TEST_P(LanguageFile, StandardButtonsReadAsTheToolkitTranslatesThem) {
    const std::string lang = GetParam();
    const QString file = lang == "pt" ? QStringLiteral("qtbase_pt_BR")
                         : lang == "zh" ? QStringLiteral("qtbase_zh_CN")
                                        : QStringLiteral("qtbase_") + QString::fromStdString(lang);
    QTranslator qt;
    ASSERT_TRUE(qt.load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) << file.toStdString();
    auto label = [&](const char *context, const char *source) {
        const QString t = qt.translate(context, source);
        return withoutMnemonic(t.isEmpty() ? QString::fromLatin1(source) : t).toStdString();
    };
    EXPECT_EQ(data.value("actionCancel", Json()), Json(label("QPlatformTheme", "Cancel"))) << lang;
    EXPECT_EQ(data.value("actionClose", Json()), Json(label("QPlatformTheme", "Close"))) << lang;
    EXPECT_EQ(data.value("fmtPaste", Json()), Json(label("QLineEdit", "&Paste"))) << lang;
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageFile, ::testing::ValuesIn(kLanguages),
                         [](const auto &info) { return info.param; });

TEST(Catalogue, BuildsAllNineLanguagesInTheirOrder) {
    EXPECT_EQ(qo::supportedLocales(), QStringList({"de", "en", "es", "fr", "it", "ja", "ko", "pt", "zh"}));
}

}  // namespace
