#include "services/kelpo/kelpo_protocol.h"

#include "utils/shell/shell_quote.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <utility>

namespace qo {

namespace {

using Json = nlohmann::ordered_json;

QString q(const QString &text) { return singleQuote(text); }

QString fromJsonString(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

// Dumps never throw: text that is not valid UTF-8 is replaced.
QString compact(const Json &value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The JSON object of a reply: from the first "{" to the last "}", refused when too big or too deep.
std::optional<Json> envelopeOf(const QString &output) {
    const qsizetype first = output.indexOf(QLatin1Char('{'));
    const qsizetype last = output.lastIndexOf(QLatin1Char('}'));
    if (first < 0 || last < 0 || first >= last) return std::nullopt;
    const QByteArray body = output.mid(first, last - first + 1).toUtf8();
    if (body.size() > kKelpoMaxReplyBytes || jsonNestsDeeperThan(body, kKelpoMaxJsonDepth)) return std::nullopt;
    Json value = Json::parse(body.constBegin(), body.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

const Json *member(const Json &object, const char *name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool isString(const Json &object, const char *name) {
    const Json *m = member(object, name);
    return m && m->is_string();
}

std::optional<int> integerMember(const Json &object, const char *name) {
    const Json *m = member(object, name);
    if (!m || !m->is_number_integer()) return std::nullopt;
    if (m->is_number_unsigned()) {
        const auto v = m->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(v);
    }
    const auto v = m->get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<KelpoAgent> agentFromJson(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    for (const char *required : {"terminal_id", "agent_status", "workspace_id", "tab_id", "pane_id"}) {
        if (!isString(value, required)) return std::nullopt;
    }
    KelpoAgent agent;
    agent.status = kelpoAgentStatusFromString(fromJsonString(value["agent_status"]));
    agent.paneId = fromJsonString(value["pane_id"]);
    if (isString(value, "name")) agent.name = fromJsonString(value["name"]);
    return agent;
}

std::optional<KelpoWorkspace> workspaceFromJson(const Json &value) {
    if (!value.is_object() || !isString(value, "workspace_id") || !isString(value, "label")) return std::nullopt;
    KelpoWorkspace workspace;
    workspace.workspaceId = fromJsonString(value["workspace_id"]);
    workspace.label = fromJsonString(value["label"]);
    workspace.number = integerMember(value, "number").value_or(0);
    const Json *focused = member(value, "focused");
    workspace.focused = focused && focused->is_boolean() && focused->get<bool>();
    return workspace;
}

template <typename T, typename F>
std::vector<T> listOf(const Json *array, F &&convert) {
    std::vector<T> out;
    if (!array || !array->is_array()) return out;
    for (const Json &element : *array) {
        if (auto item = convert(element)) out.push_back(std::move(*item));
    }
    return out;
}

// result.type must equal the given text.
const Json *typedResult(const Json &envelope, const char *type) {
    const Json *result = member(envelope, "result");
    if (!result || !result->is_object()) return nullptr;
    const Json *kind = member(*result, "type");
    if (!kind || !kind->is_string() || kind->get<std::string>() != type) return nullptr;
    return result;
}

}  // namespace

KelpoAgentStatus kelpoAgentStatusFromString(const QString &text) {
    if (text == QLatin1String("idle")) return KelpoAgentStatus::idle;
    if (text == QLatin1String("working")) return KelpoAgentStatus::working;
    if (text == QLatin1String("blocked")) return KelpoAgentStatus::blocked;
    if (text == QLatin1String("done")) return KelpoAgentStatus::done;
    return KelpoAgentStatus::unknown;
}

// --- command lines

QString KelpoCommands::snapshot() { return QStringLiteral("kelpo api snapshot"); }

QString KelpoCommands::listAgents() { return QStringLiteral("kelpo agent list"); }

QString KelpoCommands::startAgent(const QString &kind, const QString &name, const QString &pane) {
    return QStringLiteral("kelpo agent start ") + q(name) + QStringLiteral(" --kind ") + q(kind) +
           QStringLiteral(" --pane ") + q(pane) + QStringLiteral(" --timeout 6000");
}

QString KelpoCommands::sendKeys(const QString &target, const QStringList &keys) {
    QStringList words;
    words.reserve(keys.size());
    for (const QString &key : keys) words << q(key);
    return QStringLiteral("kelpo agent send-keys ") + q(target) + QLatin1Char(' ') + words.join(QLatin1Char(' '));
}

QString KelpoCommands::prompt(const QString &target, const QString &text) {
    return QStringLiteral("kelpo agent prompt ") + q(target) + QLatin1Char(' ') + q(text);
}

QString KelpoCommands::paneClose(const QString &paneId) { return QStringLiteral("kelpo pane close ") + q(paneId); }

QString KelpoCommands::workspaceCreate(const std::optional<QString> &label) {
    QString line = QStringLiteral("kelpo workspace create");
    if (label && !label->isEmpty()) line += QStringLiteral(" --label ") + q(*label);
    return line;
}

QString KelpoCommands::workspaceClose(const QString &workspaceId) {
    return QStringLiteral("kelpo workspace close ") + q(workspaceId);
}

QString KelpoCommands::control(const QString &paneId) {
    return QStringLiteral("kelpo terminal session control ") + q(paneId) + QStringLiteral(" --cols ") +
           QString::number(kKelpoControlColumns) + QStringLiteral(" --rows ") + QString::number(kKelpoControlRows);
}

// --- control lines

QString KelpoControlLine::input(const QString &text) {
    Json line = Json::object();
    line["type"] = "terminal.input";
    line["text"] = utf8(text);
    return compact(line);
}

QString KelpoControlLine::resize(int columns, int rows) {
    Json line = Json::object();
    line["type"] = "terminal.resize";
    line["cols"] = columns;
    line["rows"] = rows;
    return compact(line);
}

QString KelpoControlLine::scroll(const QString &direction, int column, int row) {
    Json line = Json::object();
    line["type"] = "terminal.scroll";
    line["direction"] = utf8(direction);
    line["lines"] = 1;
    line["source"] = "wheel";
    line["column"] = column;
    line["row"] = row;
    return compact(line);
}

// --- replies

bool jsonNestsDeeperThan(const QByteArray &json, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
                if (++depth > limit) return true;
                break;
            case '}':
            case ']':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

std::optional<QByteArray> decodeKelpoEnvelope(const QString &output) {
    const auto envelope = envelopeOf(output);
    if (!envelope) return std::nullopt;
    return compact(*envelope).toUtf8();
}

KelpoActionOutcome parseActionResult(const QString &output) {
    const auto envelope = envelopeOf(output);
    if (!envelope) return KelpoActionOutcome::failure();
    if (const Json *error = member(*envelope, "error"); error && error->is_object()) {
        if (isString(*error, "message")) return KelpoActionOutcome::failure(fromJsonString((*error)["message"]));
        return KelpoActionOutcome::failure();
    }
    if (const Json *result = member(*envelope, "result"); result && result->is_object()) {
        return KelpoActionOutcome::success();
    }
    return KelpoActionOutcome::failure();
}

std::optional<KelpoSnapshot> parseSnapshot(const QString &output) {
    const auto envelope = envelopeOf(output);
    if (!envelope) return std::nullopt;
    const Json *result = typedResult(*envelope, "session_snapshot");
    if (!result) return std::nullopt;
    const Json *snapshot = member(*result, "snapshot");
    if (!snapshot || !snapshot->is_object()) return std::nullopt;
    KelpoSnapshot out;
    out.workspaces = listOf<KelpoWorkspace>(member(*snapshot, "workspaces"), workspaceFromJson);
    out.agents = listOf<KelpoAgent>(member(*snapshot, "agents"), agentFromJson);
    out.protocol = integerMember(*snapshot, "protocol").value_or(0);
    return out;
}

std::optional<std::vector<KelpoAgent>> parseAgentList(const QString &output) {
    const auto envelope = envelopeOf(output);
    if (!envelope) return std::nullopt;
    const Json *result = typedResult(*envelope, "agent_list");
    if (!result) return std::nullopt;
    const Json *agents = member(*result, "agents");
    if (!agents || !agents->is_array()) return std::nullopt;
    return listOf<KelpoAgent>(agents, agentFromJson);
}

// --- the live stream

std::optional<KelpoStreamEvent> parseFrameLine(const QString &line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || !trimmed.startsWith(QLatin1Char('{'))) return std::nullopt;
    const QByteArray bytes = trimmed.toUtf8();
    if (bytes.size() > kKelpoMaxFrameLineBytes || jsonNestsDeeperThan(bytes, kKelpoMaxJsonDepth)) return std::nullopt;
    const Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;
    const Json *type = member(value, "type");
    if (!type || !type->is_string()) return std::nullopt;
    const std::string &kind = type->get_ref<const std::string &>();
    if (kind == "terminal.frame") {
        const Json *data = member(value, "bytes");
        if (!data || !data->is_string()) return std::nullopt;
        const std::string &text = data->get_ref<const std::string &>();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return KelpoStreamEvent{KelpoFrame{std::move(decoded.decoded)}};
    }
    if (kind == "terminal.closed") return KelpoStreamEvent{KelpoStreamClosed{}};
    return std::nullopt;
}

std::vector<KelpoStreamEvent> KelpoFrameReader::feed(const QByteArray &chunk) {
    std::vector<KelpoStreamEvent> events;
    qsizetype from = 0;
    while (from < chunk.size()) {
        const qsizetype lf = chunk.indexOf('\n', from);
        if (lf < 0) {
            if (m_discarding) return events;
            m_buffer.append(chunk.constData() + from, chunk.size() - from);
            if (m_buffer.size() > m_maxLine) {
                // A line this long is no frame we can use: drop it and pick up after its end.
                m_buffer.clear();
                m_buffer.squeeze();
                m_discarding = true;
                ++m_dropped;
            }
            return events;
        }
        if (m_discarding) {
            m_discarding = false;
        } else if (m_buffer.size() + (lf - from) > m_maxLine) {
            ++m_dropped;
            m_buffer.clear();
        } else {
            m_buffer.append(chunk.constData() + from, lf - from);
            // An LF never occurs inside a UTF-8 sequence, so a line decodes on its own.
            if (auto event = parseFrameLine(QString::fromUtf8(m_buffer))) events.push_back(std::move(*event));
            m_buffer.clear();
        }
        from = lf + 1;
    }
    return events;
}

}  // namespace qo
