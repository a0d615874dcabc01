#include "cli/JsonEvents.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "cli/ConsoleText.h"
#include "cli/EventNames.h"

namespace orbex {

namespace {

// A value as JSON text: the one element of an array, without the brackets.
std::string ValueText(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2).toStdString();
}

// The rate to a tenth, so that events do not carry noise digits.
double Tenths(double value) { return static_cast<double>(static_cast<int64_t>(value * 10.0 + 0.5)) / 10.0; }

}  // namespace

QString JsonText(std::string_view text) {
  const std::string utf8 = EscapeNonUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string JsonEventLine(std::string_view event, int64_t t_ms, std::string_view link,
                          const JsonFields& fields) {
  // A QJsonObject sorts its keys; the line is put together field by field to keep its order.
  std::string line = "{\"event\":" + ValueText(JsonText(event)) + ",\"t\":" + std::to_string(t_ms);
  if (!link.empty()) line += ",\"link\":" + ValueText(JsonText(link));
  for (const auto& [key, value] : fields) line += ',' + ValueText(key) + ':' + ValueText(value);
  return line + "}";
}

QJsonObject SealObject(const SealReport& seal) {
  return {{"state", JsonText(SealStateName(seal.state))}, {"text", JsonText(seal.text)}};
}

QString JsonDeviceId(int32_t id) { return id == 0 ? QString() : JsonText(DeviceIdText(id)); }

JsonFields ComponentFields(const ComponentReport& report) {
  JsonFields fields{{"phase", JsonText(ComponentPhaseName(report.phase))},
                    {"kind", JsonText(ComponentKindName(report.kind))},
                    {"card", JsonText(report.card)},
                    {"name", JsonText(report.name)},
                    {"file", JsonText(report.file)},
                    {"line", JsonText(report.line)},
                    {"line_number", report.line_number},
                    {"bytes_total", static_cast<qint64>(report.bytes_total)},
                    {"bytes_done", static_cast<qint64>(report.bytes_done)},
                    {"steps_total", report.steps_total},
                    {"steps_done", report.steps_done}};
  // A part skipped was never under way: it has no rate, measured or not.
  if (MovesData(report.kind) && report.result != ComponentResult::kSkipped) {
    const bool plays = report.kind == ComponentKind::kJtagChain;
    fields.emplace_back(plays ? "records_per_second" : "bytes_per_second", Tenths(report.bytes_per_second));
    fields.emplace_back("eta_ms", static_cast<qint64>(report.eta_ms));
  }
  fields.emplace_back("elapsed_ms", static_cast<qint64>(report.elapsed_ms));
  fields.emplace_back("result", JsonText(ComponentResultName(report.result)));
  fields.emplace_back("detail", JsonText(report.detail));
  return fields;
}

QJsonObject ComponentSummaryObject(const ComponentReport& report) {
  return {{"kind", JsonText(ComponentKindName(report.kind))},
          {"card", JsonText(report.card)},
          {"name", JsonText(report.name)},
          {"line_number", report.line_number},
          {"result", JsonText(ComponentResultName(report.result))},
          {"detail", JsonText(report.detail)}};
}

}  // namespace orbex
