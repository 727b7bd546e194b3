/*
 * Fills a new database with demo users, pictures, friendships, groups and messages through the
 * server's own services, and lists the sign-in data for printing. The order in run matters:
 * accounts come first because avatars, friendships and groups refer to their chat IDs, and the
 * groups come before the messages sent to them. A marker row in server_meta is written last, so a
 * run that fails halfway is taken up again on the next call, which skips accounts and groups that
 * already exist. The pictures are drawn in memory and encoded as PNG.
 */
#include "demo_seed.h"

#include "auth/auth_service.h"
#include "chat/chat_service.h"
#include "groups/group_extras.h"
#include "lumora_server.h"
#include "media/media_store.h"
#include "server_database.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace lumora::server {

namespace {

const QString kSeededKey = QStringLiteral("demo.seeded");
const QString kPublicGroupID = QStringLiteral("demo_public");
const QString kWorkGroupID = QStringLiteral("demo_work");

bool alreadySeeded(ServerDatabase& db) {
    QSqlQuery query(db.db());
    // Only the presence of the row counts, not its value. A failed query reads as not seeded.
    query.prepare(QStringLiteral("SELECT value FROM server_meta WHERE key = ?"));
    query.addBindValue(kSeededKey);
    return query.exec() && query.next();
}

constexpr int kFaceSide = 200;

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One person's face picture: a head and shoulders on a colour of the person's own (eight hues
// apart), with one of four hair styles, so that every demo user is told apart at a glance. Shapes
// only: the server runs without a font database.
QByteArray personFace(int index) {
    // Hues advance by 45 degrees: index 0 has background 10 and hair 190, the opposite side of the
    // colour wheel, and index 7 has 325 and 145. Index 8 would be back at 10.
    QImage image(kFaceSide, kFaceSide, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((index * 45 + 10) % 360, 120, 225));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor hair = QColor::fromHsv((index * 45 + 190) % 360, 90, 70);
    const QPointF head(100, 82);
    const qreal radius = 38;
    // Long hair falls behind the shoulders.
    if (index % 4 == 2) {
        // Drawn before the shoulders and the head, which then cover its middle and leave hair
        // showing at the sides.
        painter.setBrush(hair);
        painter.drawRoundedRect(QRectF(56, 60, 88, 96), 30, 30);
    }
    // Shoulders: a wide half ellipse along the bottom edge, in a shade of the background.
    painter.setBrush(QColor::fromHsv((index * 45 + 10) % 360, 170, 150));
    // The ellipse runs from y = 136 to 266 with its centre at 201, so the 200-pixel image cuts it
    // off at its widest point.
    painter.drawEllipse(QRectF(28, 136, 144, 130));
    painter.setBrush(QColor(0xFF, 0xE0, 0xC8));
    painter.drawEllipse(head, radius, radius);
    painter.setBrush(hair);
    // The hair's circle is slightly larger than the face: it spans x 60 to 140 and y 40 to 120,
    // against 62 to 138 and 44 to 120, so a thin rim shows beyond the skin.
    const QRectF crown(head.x() - radius - 2, head.y() - radius - 4, 2 * radius + 4,
                       2 * radius + 4);
    QPainterPath top;
    // The bun overlaps the crown. Under the default odd-even rule the shared area would be left as
    // a hole; with winding fill it stays solid.
    top.setFillRule(Qt::WindingFill);
    if (index % 4 == 1) {
        // A straight fringe.
        top.arcMoveTo(crown, 165);
        top.arcTo(crown, 165, -150);
        top.closeSubpath();
    } else {
        // The other styles cover the whole upper half, from the left end over the top to the
        // right; the curves below then lead back to the left and form the hairline.
        top.arcMoveTo(crown, 180);
        top.arcTo(crown, 180, -180);
        switch (index % 4) {
            case 0:  // short, parted at one side
                top.quadTo(head.x() + 4, head.y() - 30, head.x() - radius - 2, head.y());
                break;
            case 2:  // long, parted in the middle
                // The two curves meet at (100, 48), just under the top of the head, which makes
                // the parting.
                top.quadTo(head.x() + 10, head.y() - 34, head.x(), head.y() - radius + 4);
                top.quadTo(head.x() - 10, head.y() - 34, head.x() - radius - 2, head.y());
                break;
            default:  // a bun on top
                top.quadTo(head.x(), head.y() - 24, head.x() - radius - 2, head.y());
                top.addEllipse(QPointF(head.x(), head.y() - radius - 6), 16, 16);
                break;
        }
    }
    painter.drawPath(top);
    // Eyes.
    painter.setBrush(QColor(0x33, 0x33, 0x33));
    painter.drawEllipse(QPointF(head.x() - 13, head.y() + 6), 4, 4);
    painter.drawEllipse(QPointF(head.x() + 13, head.y() + 6), 4, 4);
    // Painting must be finished before the image is encoded.
    painter.end();
    return pngOf(image);
}

// A group's picture: three heads side by side on the group's colour.
QByteArray groupFace(int hue) {
    QImage image(kFaceSide, kFaceSide, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(hue, 110, 215));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The middle head comes last so that it is painted in front: its body spans x 56 to 144 and
    // covers the inner halves of the other two, which meet at 100.
    const QList<QPointF> heads{{56, 92}, {144, 92}, {100, 78}};
    for (qsizetype i = 0; i < heads.size(); ++i) {
        const QPointF head = heads.at(i);
        // Each body is shifted by 30 degrees and made lighter: a group hue of 200 gives 200, 230
        // and 260 with brightness 140, 160 and 180.
        painter.setBrush(QColor::fromHsv((hue + 30 * int(i)) % 360, 160, 140 + 20 * int(i)));
        painter.drawEllipse(QRectF(head.x() - 44, head.y() + 40, 88, 100));
        painter.setBrush(QColor(0xFF, 0xF4, 0xEA));
        painter.drawEllipse(head, 28, 28);
    }
    painter.end();
    return pngOf(image);
}

bool markSeeded(ServerDatabase& db) {
    QSqlQuery query(db.db());
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO server_meta (key, value) VALUES (?, '1')"));
    query.addBindValue(kSeededKey);
    return query.exec();
}

}  // namespace

const QList<DemoAccount>& DemoSeed::accounts() {
    // The order is fixed by use: run picks the named users by position, and the position also
    // chooses the face. New accounts belong at the end.
    static const QList<DemoAccount> kAccounts = {
        {QStringLiteral("u10000001"), QStringLiteral("13800000001"),
         QStringLiteral("alice@example.com"), QStringLiteral("Alice 艾丽丝"),
         QStringLiteral("lumora123")},
        {QStringLiteral("u10000002"), QStringLiteral("13800000002"),
         QStringLiteral("bob@example.com"), QStringLiteral("Bob 鲍勃"),
         QStringLiteral("lumora123")},
        {QStringLiteral("u10000003"), QStringLiteral("13800000003"),
         QStringLiteral("carol@example.com"), QStringLiteral("Carol 卡萝"),
         QStringLiteral("lumora123")},
        {QStringLiteral("u10000004"), QStringLiteral("13800000004"),
         QStringLiteral("dave@example.com"), QStringLiteral("Dave 戴夫"),
         QStringLiteral("lumora123")},
        {QStringLiteral("u10000005"), QStringLiteral("13800000005"),
         QStringLiteral("erin@example.com"), QStringLiteral("Erin 艾琳"),
         QStringLiteral("lumora123")},
        {QStringLiteral("u10000006"), QStringLiteral("13800000006"),
         QStringLiteral("frank@example.com"), QStringLiteral("Frank 弗兰克"),
         QStringLiteral("lumora123")},
        {QStringLiteral("u10000007"), QStringLiteral("13800000007"),
         QStringLiteral("grace@example.com"), QStringLiteral("Grace 格蕾丝"),
         QStringLiteral("lumora123")},
        {QStringLiteral("u10000008"), QStringLiteral("13800000008"),
         QStringLiteral("heidi@example.com"), QStringLiteral("Heidi 海蒂"),
         QStringLiteral("lumora123")},
    };
    return kAccounts;
}

QStringList DemoSeed::summary() {
    QStringList lines;
    lines << QStringLiteral("Demo accounts (phone / e-mail / password / chat ID):");
    for (const DemoAccount& account : accounts()) {
        // The five-argument form of arg fills all places in one pass, so a percent sign inside a
        // value is not taken for another placeholder.
        lines << QStringLiteral("  %1  %2  %3  %4  %5")
                     .arg(account.phone, account.email, account.password, account.chatID,
                          account.nickName);
    }
    lines
        << QStringLiteral("Demo groups: %1 (Public), %2 (Work)").arg(kPublicGroupID, kWorkGroupID);
    return lines;
}

bool DemoSeed::run(LumoraServer& server, QString* error) {
    ServerDatabase& db = server.database();
    // A database that carries the marker counts as success, and nothing is touched.
    if (alreadySeeded(db)) return true;
    AuthService& auth = server.auth();
    ChatService& chat = server.chat();

    for (const DemoAccount& demo : accounts()) {
        // Both results are dereferenced unchecked, so each phone and e-mail in accounts() has to
        // be one that fromTyped accepts.
        const auto phone = AccountIdentity::fromTyped(AccountType::Phone, demo.phone);
        const auto email = AccountIdentity::fromTyped(AccountType::Email, demo.email);
        // Either identity being taken is enough to skip the account, which lets a repeated run
        // pass over those it made before.
        if (auth.accounts().find(*phone) || auth.accounts().find(*email)) continue;
        QString why;
        if (!auth.createAccount(phone, email, demo.password, demo.nickName, QStringLiteral("18"),
                                &why, demo.chatID)) {
            if (error) *error = QStringLiteral("demo account %1: %2").arg(demo.phone, why);
            return false;
        }
    }
    // The system-notice and customer-service accounts are made at every start (LumoraServer).

    // Each demo user's face picture, stored like an uploaded avatar, on the chat profile that
    // every client shows and on the account.
    for (qsizetype i = 0; i < accounts().size(); ++i) {
        const DemoAccount& demo = accounts().at(i);
        // This loop also covers accounts skipped above, so a run that stopped before the pictures
        // still gets them. A missing account ends the run here.
        const auto stored = server.media().storeImage(demo.chatID, personFace(int(i)),
                                                      QStringLiteral("avatar.png"));
        const auto account = auth.accounts().findByChatID(demo.chatID);
        if (!stored || !account || !auth.accounts().setFaceUrl(account->id, stored->url)) {
            if (error) *error = QStringLiteral("demo avatar of %1").arg(demo.chatID);
            return false;
        }
        UserInfo profile;
        profile.userID = demo.chatID;
        profile.faceUrl = stored->url;
        chat.setUserProfile(profile);
    }

    const QString alice = accounts().at(0).chatID;
    const QString bob = accounts().at(1).chatID;
    const QString carol = accounts().at(2).chatID;
    const QString dave = accounts().at(3).chatID;
    const QString erin = accounts().at(4).chatID;
    const QString frank = accounts().at(5).chatID;
    const QString grace = accounts().at(6).chatID;
    const QString heidi = accounts().at(7).chatID;

    // Both private conversations in the history, Alice with Bob and Carol with Alice, are between
    // pairs from this list.
    for (const auto& [a, b] :
         {std::pair{alice, bob}, std::pair{alice, carol}, std::pair{alice, dave},
          std::pair{bob, carol}, std::pair{bob, erin}, std::pair{carol, dave}}) {
        chat.makeFriends(a, b);
    }

    // A picture that cannot be stored gives an empty address and the group is created all the
    // same, whereas a failed avatar ends the run.
    const auto groupPicture = [&server](const QString& owner, int hue) {
        const auto stored =
            server.media().storeImage(owner, groupFace(hue), QStringLiteral("group.png"));
        return stored ? stored->url : QString();
    };
    if (!chat.groupIDTaken(kPublicGroupID)) {
        // Eight members: the member tile shows a full row.
        const auto created = chat.createGroupAs(
            alice, QStringLiteral("Public"), QStringLiteral("Lumora 公开群"),
            {NewGroupMember{bob, 300}, NewGroupMember{carol, 200}, NewGroupMember{dave, 200},
             NewGroupMember{erin, 200}, NewGroupMember{frank, 200}, NewGroupMember{grace, 200},
             NewGroupMember{heidi, 200}},
            groupPicture(alice, 200), kPublicGroupID);
        if (!created.ok()) {
            if (error) *error = QStringLiteral("demo group: %1").arg(created.desc);
            return false;
        }
    }
    if (!chat.groupIDTaken(kWorkGroupID)) {
        const auto created =
            chat.createGroupAs(bob, QStringLiteral("Work"), QStringLiteral("项目工作群"),
                               {NewGroupMember{alice, 200}, NewGroupMember{carol, 200}},
                               groupPicture(bob, 30), kWorkGroupID);
        if (!created.ok()) {
            if (error) *error = QStringLiteral("demo group: %1").arg(created.desc);
            return false;
        }
    }

    // The public group shows a VIP badge; both groups keep the member limit clients ask for.
    GroupExtras& extras = server.groupExtras();
    // Written outside the creation branches, so groups left by an earlier, unfinished run get
    // their settings too. The chain stops at the first failure.
    if (!extras.setVip(kPublicGroupID, 3, 0) || !extras.setMemberLimit(kPublicGroupID, 20) ||
        !extras.setMemberLimit(kWorkGroupID, 20) ||
        !extras.setSetting(kPublicGroupID, QStringLiteral("announcement_alert"), 1)) {
        if (error) *error = QStringLiteral("cannot store the demo group settings");
        return false;
    }

    // Each line fills either receiver or group and leaves the other empty. Lines are sent one by
    // one in list order, so that order is the order of the conversation.
    struct Line {
        QString sender;
        QString receiver;
        QString group;
        QString text;
    };
    const QList<Line> history = {
        {alice, bob, {}, QStringLiteral("你好，Bob！")},
        {bob, alice, {}, QStringLiteral("你好 Alice，最近怎么样？")},
        {alice, bob, {}, QStringLiteral("挺好的，周末一起吃饭吧 😄")},
        {carol, alice, {}, QStringLiteral("资料已经整理好了，明天发给你。")},
        {alice, {}, kPublicGroupID, QStringLiteral("欢迎大家加入 Lumora 公开群 🎉")},
        {bob, {}, kPublicGroupID, QStringLiteral("大家好，我是管理员 Bob。")},
        {carol, {}, kPublicGroupID, QStringLiteral("收到，谢谢！")},
        {bob, {}, kWorkGroupID, QStringLiteral("今天下午三点开项目例会。")},
        {alice, {}, kWorkGroupID, QStringLiteral("好的，准时参加。")},
    };
    for (const Line& line : history) {
        const auto sent = chat.sendTextAs(line.sender, line.receiver, line.group, line.text);
        if (!sent.ok()) {
            if (error) *error = QStringLiteral("demo message: %1").arg(sent.desc);
            return false;
        }
    }
    // Must stay the last step: with the marker set earlier, a later failure would never be made
    // good.
    if (!markSeeded(db)) {
        if (error) *error = QStringLiteral("cannot record the demo seed");
        return false;
    }
    return true;
}

}  // namespace lumora::server
