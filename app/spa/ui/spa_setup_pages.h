#pragma once

#include "app/spa/ui/spa_operations.h"
#include "app/spa/ui/spa_table_model.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>

class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::spa::ui {

// The three setup pages of a spa: "Rooms & Resources", "Staff" and
// "Services". Each shows the active workspace's list in its order under the
// page header, and adds records through its dialog.
class SpaSetupPage : public ui_kit::Page {
    Q_OBJECT
public:
    enum class Kind { resources, staff, services };

    SpaSetupPage(quorvel_app::PageContext& context, Kind kind, QWidget* parent = nullptr);

    QPushButton* addButton() const { return _add; }
    QTableView* view() const { return _view; }
    SpaTableModel* model() const { return _model; }
    QLabel* emptyLabel() const { return _empty; }
    QToolButton* serviceActions() const { return _serviceActions; }  // services only

    // The header's action: opens the add dialog and saves its record.
    QCoro::Task<> add();
    // The services' actions on the service with that id.
    QCoro::Task<> editService(QString serviceId);
    QCoro::Task<> deleteService(QString serviceId);

protected:
    void refresh() override;

private:
    QString selectedId() const;

    quorvel_app::PageContext& _context;
    Kind _kind;
    rt::Lifetime _lifetime;
    std::shared_ptr<SpaOperations> _ops;
    QPushButton* _add;
    SpaTableModel* _model;
    QTableView* _view;
    QLabel* _empty;
    QToolButton* _serviceActions = nullptr;
};

}  // namespace quorvel_app::spa::ui
