#pragma once

// A page that hands a text back to whoever opened it: the opener awaits pushPicker(), the page
// calls finish() with its result (or is simply closed: no result).
//
//   auto *page = new SnippetsScreen(app, {.pickerMode = true, .actions = actions});
//   const std::optional<QString> text = co_await pushPicker(context, page, page->result());

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qo {

using PickerResult = std::shared_ptr<std::optional<QString>>;

// Pushes the page above `context` and completes once the page is gone, with what it left in `result`.
QCoro::Task<std::optional<QString>> pushPicker(QWidget *context, QWidget *page, PickerResult result);

// Leaves the text in the result and closes the page.
void finishPicker(QWidget *page, const PickerResult &result, const QString &text);

}  // namespace qo
