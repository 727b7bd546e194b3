/*
 * Lays out the phone card once in the constructor: the avatar on the left, and a text column that
 * takes the remaining width. The texts are fixed at construction, while kuiBuild() recolours the
 * ID and signature labels from the theme value it is given. That is why both labels are created
 * before kimBuild() is called.
 */
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card_narrow.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card.h"
#include "ui/widgets/avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* selectableLabel(const QString& objectName, const QString& text, int pixelSize,
                        QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    KUITextScale::setFont(label, font, pixelSize);
    return label;
}

}  // namespace

KIMUIKitProfileUserInfoCardNarrow::KIMUIKitProfileUserInfoCardNarrow(
    std::optional<UserInfo> userInfo, QWidget* parent)
    : KIMUIKitStatelessWidget(parent), m_userInfo(std::move(userInfo)) {
    setObjectName(QStringLiteral("userInfoCardNarrow"));
    // Without a user a default-constructed UserInfo stands in, so the card still gets all its
    // labels.
    const UserInfo info = m_userInfo.value_or(UserInfo{});
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    Avatar::Options options;
    options.isShowBigWhenClick = true;
    auto* avatar = new Avatar(info.faceUrl.value_or(QString()), options, this);
    avatar->setObjectName(QStringLiteral("userInfoCardAvatar"));
    avatar->setFixedSize(48, 48);
    // Top alignment keeps the avatar level with the name when the texts need more than 48 px.
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* name = selectableLabel(QStringLiteral("userInfoCardName"),
                                 KIMUIKitProfileUserInfoCard::showName(info), 18, this);
    QPalette palette = name->palette();
    // The name stays black whatever the theme, so it needs no member for kuiBuild() to reach.
    palette.setColor(QPalette::WindowText, Qt::black);
    name->setPalette(palette);
    column->addWidget(name);
    m_id = selectableLabel(QStringLiteral("userInfoCardID"), QStringLiteral("ID:  ") + info.userID,
                           13, this);
    column->addWidget(m_id);
    // Only an unset signature shows the placeholder; one that is set but empty keeps the prefix
    // with nothing after it.
    const QString signature = info.selfSignature
                                  ? QStringLiteral("个性签名: ") + *info.selfSignature
                                  : QStringLiteral("暂无个性签名");
    m_signature = selectableLabel(QStringLiteral("userInfoCardSignature"), signature, 13, this);
    column->addWidget(m_signature);
    row->addLayout(column, 1);
    // Comes last because kuiBuild() dereferences m_id and m_signature, which are null until the
    // labels above exist.
    kimBuild();
}

void KIMUIKitProfileUserInfoCardNarrow::kuiBuild(const KUIKitBuildValue& value) {
    const QColor weak = value.theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText));
    for (QLabel* label : {m_id, m_signature}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, weak);
        label->setPalette(palette);
    }
}
