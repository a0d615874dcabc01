// The lines of the JSON event stream (docs/events.md, docs/events.schema.json): one object a line,
// "event" first, then "t" (the milliseconds since the command started) and, for one device of a
// station, "link" (its name); then the event's own fields, in an order that does not change.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/Components.h"
#include "run/Seal.h"

namespace orbex {

// The stream's schema number, in the "start" event: a field that changes its meaning makes a new
// one.
inline constexpr int kEventSchema = 1;

using JsonFields = std::vector<std::pair<QString, QJsonValue>>;

// A text as a JSON string: bytes that are no UTF-8 as \xNN (EscapeNonUtf8), not lost to U+FFFD.
QString JsonText(std::string_view text);

// One line, without its line feed; `link` empty: none.
std::string JsonEventLine(std::string_view event, int64_t t_ms, std::string_view link,
                          const JsonFields& fields);

// {"state":"sealed","text":"Sealed by ..."}
QJsonObject SealObject(const SealReport& seal);
// A device ID for machines: empty when the device reported none.
QString JsonDeviceId(int32_t id);
// A component event's own fields. A rate only where data moves: bytes a second for uploads,
// records a second for plays.
JsonFields ComponentFields(const ComponentReport& report);
// A component as the summary lists it.
QJsonObject ComponentSummaryObject(const ComponentReport& report);

}  // namespace orbex
