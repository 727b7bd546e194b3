#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The question before a collection is deleted: `title`, "确定要删除这条收藏吗？", "取消" (grey) and
// "删除" (red), corner radius 12. Yes only for "删除"; closing the dialog answers no.
// `answered` runs once with the answer, unless `context` is gone by then.
void askCollectionDelete(QWidget* context, const QString& title,
                         std::function<void(bool)> answered);
