/*
 * Lays out the desktop card once in the constructor: a text column, a gap of 40 and an 80 x 80
 * avatar, with the spare width left at the right. The signature label exists only when the user
 * has a signature, and its colour is fixed when it is made. The theme therefore reaches just the
 * ID label, through kuiBuild().
 */
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card_wide.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card.h"
#include "ui/widgets/avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Opaque grey in ARGB order, used for the signature in place of a theme colour.
constexpr QRgb kSignatureColor = 0xFF7F7F7F;

QLabel* cardLabel(const QString& objectName, const QString& text, int pixelSize, bool selectable,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    KUITextScale::setFont(label, font, pixelSize);
    return label;
}

}  // namespace

KIMUIKitProfileUserInfoCardWide::KIMUIKitProfileUserInfoCardWide(std::optional<UserInfo> userInfo,
                                                                 QWidget* parent)
    : KIMUIKitStatelessWidget(parent), m_userInfo(std::move(userInfo)) {
    setObjectName(QStringLiteral("userInfoCardWide"));
    // With no user the card is built from a default UserInfo, which keeps the rest of the
    // constructor free of null checks.
    const UserInfo info = m_userInfo.value_or(UserInfo{});
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name = cardLabel(QStringLiteral("userInfoCardName"),
                           KIMUIKitProfileUserInfoCard::showName(info), 20, true, this);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    name->setPalette(palette);
    column->addWidget(name);
    // The one label here that is not selectable with the mouse.
    m_id = cardLabel(QStringLiteral("userInfoCardID"), QStringLiteral("ID:  ") + info.userID, 12,
                     false, this);
    column->addWidget(m_id);
    // An unset signature adds neither a label nor the gap above it, and m_signature stays null.
    // Code added elsewhere in this class has to check it before use.
    if (info.selfSignature) {
        column->addSpacing(18);
        m_signature =
            cardLabel(QStringLiteral("userInfoCardSignature"), *info.selfSignature, 14, true, this);
        QPalette signaturePalette = m_signature->palette();
        signaturePalette.setColor(QPalette::WindowText, QColor::fromRgba(kSignatureColor));
        m_signature->setPalette(signaturePalette);
        column->addWidget(m_signature);
    }
    // Takes up spare height below the texts, so they stay packed at the top beside the avatar.
    column->addStretch(1);
    row->addLayout(column);
    row->addSpacing(40);
    Avatar::Options options;
    options.isShowBigWhenClick = true;
    auto* avatar = new Avatar(info.faceUrl.value_or(QString()), options, this);
    avatar->setObjectName(QStringLiteral("userInfoCardAvatar"));
    avatar->setFixedSize(80, 80);
    row->addWidget(avatar, 0, Qt::AlignTop);
    // Takes up spare width, so the avatar stays 40 px from the text column instead of moving to
    // the far edge.
    row->addStretch(1);
    kimBuild();
}

// Leaves m_signature alone, since it may be null. m_id is set on every path through the
// constructor.
void KIMUIKitProfileUserInfoCardWide::kuiBuild(const KUIKitBuildValue& value) {
    QPalette palette = m_id->palette();
    palette.setColor(QPalette::WindowText,
                     value.theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText)));
    m_id->setPalette(palette);
}
