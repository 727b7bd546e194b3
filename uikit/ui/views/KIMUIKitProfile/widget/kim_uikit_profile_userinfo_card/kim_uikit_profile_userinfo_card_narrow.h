#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"
#include "records/user_records.h"

#include <optional>

class QLabel;

// The user card of the narrow form factor: name, "ID:  " and the user ID, the signature, and the
// avatar that opens the large picture.
class KIMUIKitProfileUserInfoCardNarrow : public KIMUIKitStatelessWidget {
    Q_OBJECT
public:
    explicit KIMUIKitProfileUserInfoCardNarrow(std::optional<UserInfo> userInfo,
                                               QWidget* parent = nullptr);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    std::optional<UserInfo> m_userInfo;
    QLabel* m_id = nullptr;
    QLabel* m_signature = nullptr;
};
