#pragma once

#include "records/group_records.h"

#include <QList>
#include <QString>

#include <optional>

// The rules every loader of a group's member pages follows, so that a service answering oddly
// cannot make one page forever or list a member twice.
namespace GroupMemberPaging {

// The cursor that asks for the first page.
inline const QString kFirstSeq = QStringLiteral("0");

// Whether `seq` is the first page's cursor: absent, empty or kFirstSeq. Answered as the next
// cursor, it is the end one.
bool isFirstPage(const std::optional<QString>& seq);

// Whether the page asked with `asked` that answered `next` was the last: an end cursor, or one
// that did not move (asking it again would bring the same page for ever).
bool isLastPage(const QString& next, const QString& asked);

// Puts a page's members into `members`: a member listed already (a member event handled while
// the pages load, or a page answered twice) takes the page's record in its place.
void merge(QList<GroupMemberInfo>& members, const QList<GroupMemberInfo>& page);

}  // namespace GroupMemberPaging
