#include "app/spa/ui/spa_operations.h"

#include "app/shell/frame/page_context.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "app/ui_kit/notifier.h"

#include <QLocale>

SpaOperations::SpaOperations(stallwick_app::PageContext& context, ui_kit::LifetimeToken page)
    : _context(context),
      _page(std::move(page)),
      _clock(context.home.clock()),
      _appointments(*this, _clock),
      _setup(*this, _clock),
      _publisher(*this, _clock,
                 {[&home = context.home] { return home._canUseCloudPersistence(); },
                  [&sync = context.syncStatus] { return sync.isOffline(); },
                  [&home = context.home] { return home.environment().firestore(); }},
                 spa_booking_link::bookingSiteBase()) {}

const BusinessWorkspace* SpaOperations::activeBusiness() const { return _context.workspaces.activeBusiness(); }

bool SpaOperations::mutateBusiness(const QString& businessId, const std::function<void(BusinessWorkspace&)>& change) {
    return _context.workspaces.mutate(businessId, change);
}

bool SpaOperations::isPageShown() const { return _page.alive(); }

QCoro::Task<bool> SpaOperations::persistBusinessChildOrNotify(QString businessId, QString field, rt::Map value,
                                                              bool deleteRecord) {
    return _context.persistence.persistBusinessChildOrNotify(std::move(businessId), std::move(field), std::move(value),
                                                             deleteRecord);
}

void SpaOperations::showMessage(const QString& text, std::optional<int> durationMs) {
    ui_kit::MessageOptions options;
    if (durationMs) options.duration = std::chrono::milliseconds(*durationMs);
    _context.notifier.showMessage(text, options);
}

QString SpaOperations::shortTimeOfDay(const QTime& time) const {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(time, QLocale::ShortFormat);
}
