/*
 * Shows the Settings page and keeps it in step with the app's state. Edits to the business profile
 * go into BusinessSettings, which holds the form, and its changes come back through
 * scheduleRefresh, so refresh rewrites the widgets from that form. While code writes to widgets,
 * _filling is raised so that their change signals are not taken for the user's edits. The user's
 * role decides which parts show: managers get the profile and taxes, other users the appearance
 * part, and the printer section is for managers and cashiers. Adding a tax and choosing a logo are
 * coroutines that check a lifetime token after their wait.
 */
#include "app/accounts/ui/settings_page.h"
#include "app/accounts/app_update_controller.h"
#include "app/model/business_countries.h"
#include "app/model/notifier.h"

#include "app/accounts/admin/business_settings.h"
#include "app/accounts/staff_member.h"
#include "app/accounts/ui/about_updates_card.h"
#include "app/accounts/ui/accounts_widgets.h"
#include "app/accounts/ui/add_tax_dialog.h"
#include "app/accounts/ui/branch_dialogs.h"
#include "app/accounts/ui/printer_settings_section.h"
#include "app/pos/receipt_printing.h"
#include "app/page_contract/page_context.h"
#include "app/state/session_state.h"
#include "app/pos/pos_feature.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/tutorial_targets.h"
#include "platform/runtime/async.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::accounts::ui {

namespace {

using Options = QList<std::pair<QString, QString>>;

// Each pair is a value and its label. The value is stored as item data and passed to the setters,
// while the label is just shown, so a label can be reworded freely. The values "product" and
// "service" are also compared in refreshForm and must stay the same there.
const Options kCategories{{"product", "Retail / Wholesale"}, {"service", "Service Business"}};
// The order counts: selectData shows row 0 for a value it does not find, which here is "Retail
// only".
const Options kSalesModels{
    {"retail_only", "Retail only"}, {"wholesale_only", "Wholesale only"}, {"retail_wholesale", "Retail and wholesale"}};
const Options kIndustries{{"general_merchandise", "General merchandise"},
                          {"clothing_fashion", "Clothing and fashion"},
                          {"electronics", "Electronics"},
                          {"groceries", "Groceries"},
                          {"beauty_cosmetics", "Beauty and cosmetics"},
                          {"other_product", "Other product business"}};
const Options kServiceTypes{{"spa", "Spa"}, {"other_service", "Other service business"}};

// Page widths at which applyWidth changes the layout; a width equal to the limit still counts as
// the wider form.
constexpr int kWideWidth = 900;
constexpr int kNarrowWidth = 520;

// The labelled column of one field.
QWidget* labelled(const QString& text, QWidget* field) {
    // The box becomes the field's parent, which is how refreshForm hides a field together with its
    // label through parentWidget().
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(accounts_ui::label(text));
    column->addWidget(field);
    return box;
}

// Selects by stored value: among the industries "groceries" gives row 3, and an unknown value
// gives row 0. This changes just what is displayed; the form keeps its own value, because the
// handlers listen to activated, which setCurrentIndex does not send.
void selectData(QComboBox* combo, const QString& value) {
    int row = combo->findData(value);
    if (row < 0) row = 0;  // a value the options lack shows the first option
    if (combo->currentIndex() != row) combo->setCurrentIndex(row);
}

// Selects by visible text, for lists whose items carry no data. Unlike selectData it has no
// fallback: a text that is not listed leaves the current row as it is.
void selectText(QComboBox* combo, const QString& text) {
    const int row = combo->findText(text);
    if (row >= 0 && combo->currentIndex() != row) combo->setCurrentIndex(row);
}

// Draws the logo centred on a transparent pixmap of exactly the box's size. Bytes that Qt cannot
// decode as an image give a null pixmap, which the caller has to test for.
QPixmap roundedLogo(const QByteArray& bytes, QSize box) {
    QImage image;
    if (!image.loadFromData(bytes)) return {};
    // Fits the image inside the box without distorting it: 400 by 100 in a box of 180 by 120
    // becomes 180 by 45, drawn at x 0 and y 37.
    const QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap result(box);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The rounding follows the box, not the picture, so a picture that does not reach the corners
    // of the box keeps its own square ones.
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), 14, 14);
    painter.setClipPath(clip);
    painter.drawImage((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled);
    return result;
}

}  // namespace

SettingsPage::SettingsPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _settings(context.accounts.settings()) {
    setObjectName(QStringLiteral("settingsPage"));
    // The guarded pointer lets the picker notice when the page no longer exists.
    _logoPicker = ui_kit::nativeOpenPathPicker(QPointer<QWidget>(this));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // Both parts are built whatever the role, since access can change while the page is open;
    // refresh then shows one of them.
    _managerPart = buildManagerPart();
    _appearancePart = buildAppearancePart();
    column->addWidget(_managerPart);
    column->addWidget(_appearancePart);
    _printerDivider = accounts_ui::divider();
    column->addWidget(_printerDivider);
    _printer = new PrinterSettingsSection(context.pos.receiptPrinting());
    column->addWidget(_printer);
    _about = new AboutUpdatesCard(context.accounts.appUpdates(), context.dialogParent);
    column->addWidget(_about);
    column->addStretch(1);
    ui_kit::placeInScrollArea(this, new GlassPanel(content));

    // These five sources lead to the same scheduled redraw. The printer section does not listen to
    // the printing state itself, so it depends on the page calling its refresh.
    connect(&_settings, &BusinessSettings::changed, this, &SettingsPage::scheduleRefresh);
    context.workspaces.watchActive(this, RecordKind::settings, [this] { scheduleRefresh(); });
    connect(&context.session, &SessionState::accessChanged, this, &SettingsPage::scheduleRefresh);
    connect(&context.pos, &pos::PosFeature::saleSessionsChanged, this, &SettingsPage::scheduleRefresh);
    connect(&context.accounts, &AccountsFeature::appUpdateChanged, this, &SettingsPage::scheduleRefresh);
    // Fills the page directly the first time, once the widgets that refresh touches exist.
    refresh();
}

// Called once for each of the two parts, so there are two theme switches. The note under the
// switch is handed back through subtitle, and refreshTheme fills it in.
QCheckBox* SettingsPage::themeSwitchRow(QBoxLayout* into, QLabel*& subtitle) {
    auto* row = new QHBoxLayout;
    QCheckBox* box = accounts_ui::checkBox(QStringLiteral("Light theme"));
    box->setObjectName(QStringLiteral("themeSwitch"));
    subtitle = accounts_ui::note(QString());
    auto* texts = new QVBoxLayout;
    texts->addWidget(box);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    into->addLayout(row);
    // toggled is also sent when code calls setChecked, so without the _filling check refreshTheme
    // would set the theme again by itself. The scheduled refresh brings the other switch, the
    // notes and the icons into line.
    connect(box, &QCheckBox::toggled, this, [this](bool light) {
        if (_filling) return;
        _context.accounts.setLightTheme(light);
        scheduleRefresh();
    });
    return box;
}

// Takes the place of the manager part for other users. The manager part has its own switch, so one
// theme switch is visible at a time.
QWidget* SettingsPage::buildAppearancePart() {
    auto* part = new QWidget;
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(accounts_ui::sectionHead(QStringLiteral("Appearance"), QStringLiteral("Theme settings"),
                                               QStringLiteral("Choose the appearance used for your account on this device."),
                                               accounts_ui::accent(this)));
    _otherTheme = themeSwitchRow(column, _otherThemeText);
    return part;
}

// Builds one labelled choice and ties it to the given BusinessSettings method, so the four
// classification fields share a single handler. The equal stretch of 1 gives the visible fields
// even widths.
QComboBox* SettingsPage::classificationField(QBoxLayout* into, const QString& label, const Options& options,
                                             void (BusinessSettings::*setter)(const QString&)) {
    QComboBox* combo = accounts_ui::comboBox(label);
    for (const auto& [value, text] : options) combo->addItem(text, value);
    into->addWidget(labelled(label, combo), 1);
    connect(combo, &QComboBox::activated, this, [this, combo, setter](int row) {
        if (_filling || row < 0) return;
        (_settings.*setter)(combo->itemData(row).toString());
    });
    return combo;
}

QWidget* SettingsPage::buildManagerPart() {
    auto* part = new QWidget;
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(accounts_ui::sectionHead(
        QStringLiteral("Business Settings"), QStringLiteral("Set up business profile"),
        QStringLiteral("Configure the details used for your store identity and documentation."), accounts_ui::accent(this)));
    _managerTheme = themeSwitchRow(column, _managerThemeText);
    _addBusinessCard(column);
    _addLogo(column);
    // Has to run before _addClassification, which places the phone field created here.
    _addProfile(column);
    _addClassification(column);
    _addSaveRow(column);
    _addTaxes(column);
    return part;
}

// The business card: its name and line, and "Switch branch".
void SettingsPage::_addBusinessCard(QVBoxLayout* column) {
    auto* card = new QHBoxLayout;
    auto* cardTexts = new QVBoxLayout;
    _businessTitle = accounts_ui::label(QString());
    _businessTitle->setFont(app_theme::font(app_theme::TextStyle::titleMedium, QFont::Bold));
    _businessLine = accounts_ui::note(QString());
    cardTexts->addWidget(_businessTitle);
    cardTexts->addWidget(_businessLine);
    card->addLayout(cardTexts, 1);
    _switchBranch = accounts_ui::pushButton(QStringLiteral("Switch branch"));
    card->addWidget(_switchBranch);
    column->addLayout(card);
    connect(_switchBranch, &QPushButton::clicked, this, [this] { showBusinessSwitcher(_context); });
}

// The logo's preview, "Upload logo" and the file's name.
void SettingsPage::_addLogo(QVBoxLayout* column) {
    // The direction is not fixed: applyWidth turns this row into a column on a narrow page.
    _logoRow = new QBoxLayout(QBoxLayout::LeftToRight);
    _logoPreview = accounts_ui::label(QStringLiteral("Logo preview"));
    _logoPreview->setObjectName(QStringLiteral("logoPreview"));
    // This size is also the box that refreshForm passes to roundedLogo, so the drawn logo changes
    // with it.
    _logoPreview->setFixedSize(180, 120);
    _logoPreview->setAlignment(Qt::AlignCenter);
    _logoPreview->setStyleSheet(QStringLiteral("QLabel#logoPreview { border: 1px solid palette(mid); border-radius: 14px; }"));
    _uploadLogo = accounts_ui::pushButton(QStringLiteral("Upload logo"));
    _logoName = accounts_ui::note(QString());
    _logoName->setObjectName(QStringLiteral("logoName"));
    _logoRow->addWidget(_logoPreview);
    auto* logoTexts = new QVBoxLayout;
    logoTexts->addWidget(_uploadLogo, 0, Qt::AlignLeft);
    logoTexts->addWidget(_logoName);
    logoTexts->addStretch(1);
    _logoRow->addLayout(logoTexts, 1);
    column->addLayout(_logoRow);
    connect(_uploadLogo, &QPushButton::clicked, this,
            [this] { rt::startDetached(pickBusinessLogo(), QStringLiteral("choose the business logo")); });
}

// The business's name, address, location and currency (the phone follows the classification).
void SettingsPage::_addProfile(QVBoxLayout* column) {
    _name = accounts_ui::lineEdit(QStringLiteral("Business name"));
    _address = new QPlainTextEdit;
    _address->setAccessibleName(QStringLiteral("Address"));
    _address->setPlaceholderText(QStringLiteral("Address"));
    // Tab moves on to the next field instead of putting a tab character into the address.
    _address->setTabChangesFocus(true);
    // Room for three lines of text plus 16 pixels: a line spacing of 15 gives a height of 61.
    _address->setFixedHeight(_address->fontMetrics().lineSpacing() * 3 + 16);
    _phone = accounts_ui::lineEdit(QStringLiteral("Phone contact"));
    // A hint for input methods such as on-screen keyboards, not a check: other characters can
    // still arrive from a keyboard or the clipboard.
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    column->addWidget(labelled(QStringLiteral("Business name"), _name));
    column->addWidget(labelled(QStringLiteral("Address"), _address));
    _placeRow = new QBoxLayout(QBoxLayout::LeftToRight);
    _location = accounts_ui::comboBox(QStringLiteral("Location"));
    // Locations and currencies are added without item data, so they are passed on and found again
    // by their text.
    _location->addItems(business_countries::Choices::shared().countryOptions);
    _currency = accounts_ui::comboBox(QStringLiteral("Currency of preference"));
    _currency->addItems(business_countries::Choices::shared().currencyOptions);
    _placeRow->addWidget(labelled(QStringLiteral("Location"), _location), 1);
    _placeRow->addWidget(labelled(QStringLiteral("Currency of preference"), _currency), 1);
    column->addLayout(_placeRow);
    // The line edits can be wired straight to the setters because textEdited is not sent when
    // refreshForm calls setText.
    connect(_name, &QLineEdit::textEdited, &_settings, &BusinessSettings::setName);
    connect(_phone, &QLineEdit::textEdited, &_settings, &BusinessSettings::setPhone);
    // A plain text edit has textChanged alone, which setPlainText sends too, hence the _filling
    // check here.
    connect(_address, &QPlainTextEdit::textChanged, this, [this] {
        if (!_filling) _settings.setAddress(_address->toPlainText());
    });
    connect(_location, &QComboBox::activated, this, [this](int row) {
        if (!_filling && row >= 0) _settings.chooseCountry(_location->itemText(row));
    });
    connect(_currency, &QComboBox::activated, this, [this](int row) {
        if (!_filling && row >= 0) _settings.chooseCurrency(_currency->itemText(row));
    });
}

// Category, service type, sales model and industry, then the phone.
void SettingsPage::_addClassification(QVBoxLayout* column) {
    QLabel* classTitle = accounts_ui::label(QStringLiteral("Business classification"));
    classTitle->setFont(app_theme::font(app_theme::TextStyle::titleMedium, QFont::Bold));
    column->addWidget(classTitle);
    // The four choices share one row, and refreshForm hides those that do not fit the category.
    // For "service" the category and service type remain; for "product" the category, sales model
    // and industry do.
    _classRow = new QBoxLayout(QBoxLayout::LeftToRight);
    _category = classificationField(_classRow, QStringLiteral("Business category"), kCategories,
                                    &BusinessSettings::chooseCategory);
    _serviceType = classificationField(_classRow, QStringLiteral("Service type"), kServiceTypes,
                                       &BusinessSettings::chooseServiceType);
    _salesModel = classificationField(_classRow, QStringLiteral("Sales model"), kSalesModels,
                                      &BusinessSettings::chooseSalesModel);
    _industry = classificationField(_classRow, QStringLiteral("Business industry"), kIndustries,
                                    &BusinessSettings::chooseIndustry);
    column->addLayout(_classRow);
    column->addWidget(labelled(QStringLiteral("Phone contact"), _phone));
}

// Holds the status text and the save button; refreshForm sets both from whether the form has
// unsaved changes.
void SettingsPage::_addSaveRow(QVBoxLayout* column) {
    auto* saveRow = new QHBoxLayout;
    saveRow->setObjectName(QStringLiteral("settings_save"));
    _saveStatus = accounts_ui::label(QString());
    _saveStatus->setObjectName(QStringLiteral("settingsSaveStatus"));
    _save = accounts_ui::pushButton(QStringLiteral("Save settings"));
    _context.tutorialTargets.attach(tutorial::tutorial_keys::kSettingsSave, _save);
    _save->setObjectName(QStringLiteral("settingsSave"));
    saveRow->addWidget(_saveStatus, 1);
    saveRow->addWidget(_save);
    column->addLayout(saveRow);
    connect(_save, &QPushButton::clicked, this,
            [this] { rt::startDetached(_settings.saveBusinessSettings(), QStringLiteral("save the settings")); });
}

// The checkout's taxes: "Add tax", a chip per tax, or a note that none is charged.
void SettingsPage::_addTaxes(QVBoxLayout* column) {
    column->addWidget(accounts_ui::divider());
    auto* taxHead = new QHBoxLayout;
    taxHead->addWidget(accounts_ui::sectionHead(QStringLiteral("Taxes"), QStringLiteral("Checkout tax settings"),
                                                QStringLiteral("Only the taxes listed here are calculated during checkout."),
                                                accounts_ui::accent(this)),
                       1);
    _addTax = accounts_ui::pushButton(QStringLiteral("Add tax"));
    taxHead->addWidget(_addTax, 0, Qt::AlignBottom);
    column->addLayout(taxHead);
    // The chips have a container of their own so that the whole row can be hidden when there are
    // no taxes and the note shown instead.
    _taxes = new QWidget;
    _taxes->setObjectName(QStringLiteral("taxChips"));
    _taxRow = new QHBoxLayout(_taxes);
    _taxRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_taxes);
    _noTaxes = accounts_ui::label(QStringLiteral("No taxes configured. Checkout will charge no tax."));
    _noTaxes->setStyleSheet(QStringLiteral("border: 1px dashed palette(mid); border-radius: 10px; padding: 10px;"));
    column->addWidget(_noTaxes);
    connect(_addTax, &QPushButton::clicked, this,
            [this] { rt::startDetached(addTaxRate(), QStringLiteral("add a tax")); });
}

// Works out the role first, then shows, hides and fills the parts to match. Without an active
// workspace the role label is empty and the role rests on the staff access record.
void SettingsPage::refresh() {
    const StaffAccess* access = _context.session.staffAccess();
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    const QString roleLabel = business ? business->roleLabel : QString();
    const bool manager = staff_role::canManageBusinessSettings(access, roleLabel);
    const QString role = staff_role::currentRole(access, roleLabel);
    _managerPart->setVisible(manager);
    _appearancePart->setVisible(!manager);
    // Managers and users whose role is exactly "Cashier" get the printer section and the divider
    // above it.
    const bool printer = manager || role == QLatin1String("Cashier");
    _printer->setVisible(printer);
    _printerDivider->setVisible(printer);
    _printer->setManagerForm(manager);
    _printer->refresh();
    _about->refresh();
    refreshTheme();
    // The profile form and the taxes are filled for managers alone; for other users that part is
    // hidden.
    if (manager) {
        if (business) {
            accounts_ui::setText(_businessTitle, business->name);
            // A role of Owner and a location of Kenya read "Owner workspace • Kenya".
            accounts_ui::setText(_businessLine, role + QStringLiteral(" workspace • ") + business->location);
        }
        refreshForm();
        refreshTaxes();
    }
}

// Updates both switches although one of them is hidden, so the right state is there when the role
// changes.
void SettingsPage::refreshTheme() {
    const bool light = _context.accounts.isLightTheme();
    // Raised before setChecked, whose toggled signal would otherwise reach the theme handler as if
    // the user had clicked.
    _filling = true;
    // A sun or a moon beside the switch, in the theme's text colour.
    const QIcon mark = appIcon(light ? AppIconKind::lightMode : AppIconKind::darkMode,
                               AppPalette::of(this).textSecondary());
    for (QCheckBox* box : {_managerTheme, _otherTheme}) {
        box->setChecked(light);
        box->setIcon(mark);
    }
    for (QLabel* text : {_managerThemeText, _otherThemeText})
        accounts_ui::setText(text, light ? QStringLiteral("Light appearance is active.")
                                         : QStringLiteral("Dark appearance is active."));
    _filling = false;
}

// Copies the form into the widgets. Text is written just where it differs, because the refresh
// that follows each keystroke would otherwise move the cursor and, in the address, clear the undo
// history.
void SettingsPage::refreshForm() {
    const BusinessProfileForm& form = _settings.form();
    _filling = true;
    if (_name->text() != form.name) _name->setText(form.name);
    if (_address->toPlainText() != form.address) _address->setPlainText(form.address);
    if (_phone->text() != form.phone) _phone->setText(form.phone);
    selectText(_location, form.country);
    selectText(_currency, form.currency);
    const bool locked = _settings.classificationLocked();
    selectData(_category, form.category);
    selectData(_salesModel, form.salesModel);
    selectData(_industry, form.industry);
    selectData(_serviceType, form.serviceType);
    const bool service = form.category == QLatin1String("service");
    // Hides the labelled box around the field, not just the field, so no label is left standing
    // alone.
    _serviceType->parentWidget()->setVisible(service);
    _salesModel->parentWidget()->setVisible(!service);
    // Compared with "product" rather than taken as the opposite of service: a category that is
    // neither keeps the sales model on screen but not the industry.
    _industry->parentWidget()->setVisible(form.category == QLatin1String("product"));
    // When the classification is locked, the four choices still show their values but cannot be
    // changed.
    for (QComboBox* combo : {_category, _salesModel, _industry, _serviceType}) combo->setEnabled(!locked);
    _filling = false;

    if (form.pendingLogoBytes) {
        const QPixmap logo = roundedLogo(*form.pendingLogoBytes, _logoPreview->size());
        // A label holds either text or a pixmap, and setting one replaces the other. Bytes that
        // cannot be decoded therefore bring the placeholder text back.
        if (logo.isNull()) {
            _logoPreview->setText(QStringLiteral("Logo preview"));
        } else {
            _logoPreview->setPixmap(logo);
        }
    } else {
        _logoPreview->setPixmap({});
        _logoPreview->setText(QStringLiteral("Logo preview"));
    }
    accounts_ui::setText(_logoName, form.pendingLogoName.value_or(QStringLiteral("No logo uploaded yet")));

    // One flag drives the status text, its colour and the save button, so the three always agree.
    const bool dirty = _settings.isDirty();
    accounts_ui::setText(_saveStatus, dirty ? QStringLiteral("You have unsaved settings changes.")
                                            : QStringLiteral("Settings are up to date."));
    // Unsaved changes use the palette's error colour, for example "color: #ff0000"; an empty style
    // sheet goes back to the inherited colour.
    _saveStatus->setStyleSheet(dirty ? QStringLiteral("color: %1").arg(AppPalette::of(this).error().name()) : QString());
    _save->setEnabled(dirty);
}

// Rebuilds the row of chips from the active workspace's taxes, so it never has to work out which
// chip was added or removed.
void SettingsPage::refreshTaxes() {
    // takeAt hands the item over to the caller, so both the chip and its layout item are deleted
    // here. The closing stretch has no widget, and deleting a null pointer does nothing.
    while (QLayoutItem* item = _taxRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    const QList<TaxRate> taxes = business ? business->taxRates : QList<TaxRate>{};
    for (qsizetype position = 0; position < taxes.size(); ++position) {
        const TaxRate tax = taxes.at(position);
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("taxChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("QWidget#taxChip { border: 1px solid palette(mid); border-radius: 14px; }"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 2, 4, 2);
        // A tax named VAT at 16 reads "VAT 16.00%", as the rate is written with two decimals.
        const QString text = tax.name + QLatin1Char(' ') + QString::number(tax.percentage, 'f', 2) + QLatin1Char('%');
        row->addWidget(accounts_ui::label(text));
        auto* remove = new QToolButton;
        setThemedIcon(remove, AppIconKind::close, IconInk::secondary);
        remove->setToolTip(QStringLiteral("Remove ") + tax.name);
        remove->setAccessibleName(remove->toolTip());
        remove->setAutoRaise(true);
        row->addWidget(remove);
        // The tax and its position are captured as copies, because the list they come from is
        // local to this call. The position counts from 0 and is the one the tax had when the chip
        // was drawn.
        connect(remove, &QToolButton::clicked, this, [this, tax, position] {
            rt::startDetached(_settings.removeTaxRate(tax, position), QStringLiteral("remove a tax"));
        });
        _taxRow->addWidget(chip);
    }
    // The stretch at the end keeps the chips together at the left.
    _taxRow->addStretch(1);
    _taxes->setVisible(!taxes.isEmpty());
    _noTaxes->setVisible(taxes.isEmpty());
}

// Asks for a tax in a dialog and passes it to the settings. A press while an earlier dialog is
// still there does nothing.
QCoro::Task<> SettingsPage::addTaxRate() {
    if (_taxDialog) co_return;
    const rt::LifetimeToken alive = _lifetime.token();
    // dialogParent is a function that may be unset; the page's own window is the parent in that
    // case.
    _taxDialog = new AddTaxDialog(_settings, _context.dialogParent ? _context.dialogParent() : window());
    QPointer<AddTaxDialog> dialog = _taxDialog;
    auto waiting = ui_kit::openAndWait(dialog.data());
    const int result = co_await std::move(waiting);
    std::optional<TaxRate> tax;
    // The dialog may have been destroyed during the wait. If it is still there, its tax is copied
    // out before it is released.
    if (dialog) {
        tax = dialog->tax();
        dialog->deleteLater();
    }
    // From here on members of the page are used, so the page must still exist; the dialog must
    // also have been accepted and have given a tax.
    if (!alive || result != QDialog::Accepted || !tax) co_return;
    auto add = _settings.addTaxRate(*tax);
    co_await std::move(add);
}

// Asks for an image file, reads it and offers it to the settings as the new logo. The logo is not
// uploaded here; the form holds it as pending.
QCoro::Task<> SettingsPage::pickBusinessLogo() {
    const rt::LifetimeToken alive = _lifetime.token();
    auto picking = _logoPicker(ui_kit::FileRequest{.title = QStringLiteral("Upload logo"), .suggestedName = QString(), .extension = QStringLiteral("image")});
    const std::optional<QString> path = co_await std::move(picking);
    // Stops quietly when the page is gone or no file was chosen; the token is tested first, before
    // a member is touched.
    if (!alive || !path) co_return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Names the file without its folder, and ends the attempt before the form is changed.
        _context.notifier.showMessage(QStringLiteral("Could not read ") + QFileInfo(*path).fileName() + QLatin1Char('.'));
        co_return;
    }
    // Puts a ceiling on memory use: with a limit of 100 bytes, at most 6400 would be read. Bytes
    // past that ceiling are cut off before takeLogo sees them.
    const QByteArray bytes = file.read(BusinessSettings::kMaxLogoBytes * 64);
    // takeLogo returns the text of a refusal, which is shown for four seconds; no value means the
    // logo was accepted.
    if (const std::optional<QString> refused = _settings.takeLogo(bytes, QFileInfo(*path).fileName()))
        _context.notifier.showMessage(*refused, {.duration = std::chrono::milliseconds(4000)});
}

// Passes on the width from the event, which is the new size of the page.
void SettingsPage::resizeEvent(QResizeEvent* event) {
    ui_kit::Page::resizeEvent(event);
    applyWidth(event->size().width());
}

// Chooses the layout by page width. At 1000 the rows run side by side; at 700 the place and
// classification rows are stacked while the logo row stays level; at 500 the logo row is stacked
// too and the file's name is hidden.
void SettingsPage::applyWidth(int width) {
    const auto direction = width < kWideWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    _placeRow->setDirection(direction);
    _classRow->setDirection(direction);
    _logoRow->setDirection(width < kNarrowWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _logoName->setVisible(width >= kNarrowWidth);
}

}  // namespace quorvel_app::accounts::ui
