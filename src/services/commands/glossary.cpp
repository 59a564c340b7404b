#include "services/commands/glossary.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <array>
#include <utility>

namespace qo {

namespace {

using namespace Qt::StringLiterals;

QString requireString(const QJsonObject &map, const QString &key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !it->isString())
        throw GlossaryFormatError("\"" + key.toStdString() + "\": expected a string");
    return it->toString();
}

QJsonArray requireArray(const QJsonObject &map, const QString &key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd() || !it->isArray())
        throw GlossaryFormatError("\"" + key.toStdString() + "\": expected an array");
    return it->toArray();
}

QJsonObject requireObject(const QJsonValue &value) {
    if (!value.isObject()) throw GlossaryFormatError("expected an object");
    return value.toObject();
}

// The glossary's icon names with the font glyph each stands for; the font has only the filled set.
const std::array<std::pair<const char16_t *, const char16_t *>, 44> kIcons = {{
    {u"lock", u"lock"},
    {u"circle", u"circle"},
    {u"timer_outlined", u"timer"},
    {u"warning_amber_rounded", u"warning_amber"},
    {u"workspace_premium", u"workspace_premium"},
    {u"notifications_active", u"notifications_active"},
    {u"calculate", u"calculate"},
    {u"vpn_key", u"vpn_key"},
    {u"event_repeat", u"event_repeat"},
    {u"fingerprint", u"fingerprint"},
    {u"swap_horiz", u"swap_horiz"},
    {u"password", u"password"},
    {u"schedule", u"schedule"},
    {u"tag", u"tag"},
    {u"speed", u"speed"},
    {u"badge_outlined", u"badge"},
    {u"power_settings_new", u"power_settings_new"},
    {u"dns", u"dns"},
    {u"info_outline", u"info_outline"},
    {u"network_ping", u"network_ping"},
    {u"lan", u"lan"},
    {u"calculate_outlined", u"calculate"},
    {u"format_list_numbered", u"format_list_numbered"},
    {u"security", u"security"},
    {u"http", u"http"},
    {u"network_check", u"network_check"},
    {u"fiber_manual_record", u"fiber_manual_record"},
    {u"dvr_outlined", u"dvr"},
    {u"storage", u"storage"},
    {u"cast_connected", u"cast_connected"},
    {u"token_outlined", u"token"},
    {u"hub", u"hub"},
    {u"folder_outlined", u"folder"},
    {u"alt_route", u"alt_route"},
    {u"monitor_heart", u"monitor_heart"},
    {u"key", u"key"},
    {u"vpn_lock", u"vpn_lock"},
    {u"edit", u"edit"},
    {u"swap_vert", u"swap_vert"},
    {u"qr_code", u"qr_code"},
    {u"view_list", u"view_list"},
    {u"smart_toy_outlined", u"smart_toy"},
    {u"sticky_note_2_outlined", u"sticky_note_2"},
    {u"help_outline", u"help_outline"},
}};

std::optional<GlossaryData> tryLoad(const QString &code, const AssetReader &assets) {
    try {
        const std::optional<QByteArray> text = assets(u"assets/glossary/"_s + code + u".json"_s);
        if (!text) return std::nullopt;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(*text, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
        return GlossaryData::fromJson(doc.object());
    } catch (const std::exception &) {
        // A broken file counts as missing: the next language is tried.
        return std::nullopt;
    }
}

}  // namespace

GlossaryEntry GlossaryEntry::fromJson(const QJsonObject &map) {
    return {requireString(map, u"id"_s), requireString(map, u"icon"_s), requireString(map, u"title"_s),
            requireString(map, u"body"_s)};
}

GlossarySection GlossarySection::fromJson(const QJsonObject &map) {
    GlossarySection s;
    s.id = requireString(map, u"id"_s);
    s.title = requireString(map, u"title"_s);
    for (const QJsonValue &e : requireArray(map, u"entries"_s))
        s.entries.append(GlossaryEntry::fromJson(requireObject(e)));
    return s;
}

GlossaryData GlossaryData::fromJson(const QJsonObject &map) {
    GlossaryData d;
    for (const QJsonValue &s : requireArray(map, u"sections"_s))
        d.sections.append(GlossarySection::fromJson(requireObject(s)));
    return d;
}

std::optional<QByteArray> readBundledAsset(const QString &path) {
    QFile file(u":/"_s + path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

GlossaryData loadGlossary(const QString &locale, const AssetReader &assets) {
    // "de_DE" and "de-DE" both mean German.
    const QString language = locale.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    QStringList candidates;
    if (!language.isEmpty()) candidates << language;
    if (language != u"en"_s) candidates << u"en"_s;
    for (const QString &code : candidates) {
        if (auto data = tryLoad(code, assets)) return *data;
    }
    return {};
}

QString glossaryIcon(const QString &name) {
    for (const auto &[known, glyph] : kIcons) {
        if (name == QStringView(known)) return QString::fromUtf16(glyph);
    }
    return u"help_outline"_s;
}

QStringList glossaryIconNames() {
    QStringList names;
    for (const auto &[known, glyph] : kIcons) names << QString::fromUtf16(known);
    return names;
}

}  // namespace qo
