/*
 * Keeps the open cash sales of each business, with their carts, and works out totals, taxes and
 * change for the active one. A single form holds the header being edited, shared by all sessions:
 * it is saved into the active session before another takes over and loaded from the new one
 * afterwards, so save, switch, load must stay in that order. Reading goes through saleSessions,
 * which creates nothing; editing goes through sessionsOfActive, which makes a first session where
 * there is none. Cart edits are checked against the catalogue's stock, and state changes are
 * announced through changed once the data is consistent.
 */
#include "app/pos/sale_sessions.h"

#include "app/model/amount_parser.h"
#include "app/model/business_time.h"
#include "app/model/currency_text.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/money.h"

#include <algorithm>
#include <cmath>

namespace quorvel_app::pos {

namespace {

const QString kCashCustomer = QStringLiteral("Cash Customer");

// The width is a minimum, so long numbers are not cut: padded(7, 3) gives 007 and padded(1234, 3)
// gives 1234.
QString padded(qint64 number, int width) { return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')); }

}  // namespace

// The workspaces, notifier and clock are held by reference, so all three must outlive this object.
SaleSessions::SaleSessions(const WorkspacesState& workspaces, Notifier& notifier,
                           rt::Clock& clock, QObject* parent)
    : QObject(parent), _workspaces(workspaces), _notifier(notifier), _clock(clock) {
    _form.saleDate = _clock.now();
    // The first look at a business makes its first session: at once, so that
    // what the views show has an id the window can send back.
    connect(&workspaces, &WorkspacesState::activeBusinessChanged, this, [this] {
        if (activeBusiness()) sessionsOfActive();
    });
    // The signal reports only later changes, so a business that is already active at construction
    // needs its first session made here.
    if (activeBusiness()) sessionsOfActive();
}

const BusinessWorkspace* SaleSessions::activeBusiness() const { return _workspaces.activeBusiness(); }

// Gives a null string without an active business; the per-business hashes are then looked up under
// that key.
QString SaleSessions::businessId() const {
    const BusinessWorkspace* business = activeBusiness();
    return business ? business->id : QString();
}

// Codes are compared trimmed but case-sensitively. Two products with different codes differ even
// if every other field agrees; as soon as one code is blank, the whole products are compared
// instead.
bool SaleSessions::isSameProduct(const Product& a, const Product& b) {
    const QString codeA = a.productCode.trimmed();
    const QString codeB = b.productCode.trimmed();
    if (!codeA.isEmpty() && !codeB.isEmpty()) return codeA == codeB;
    return a == b;
}

qsizetype SaleSessions::catalogueIndex(const BusinessWorkspace& business, const Product& product) {
    // With a code, the catalogue's product is the one the code names (the
    // product-key index: the same code, else the same key); a catalogue
    // entry without a code is never it.
    if (!product.productCode.trimmed().isEmpty()) return business.indexOfProductWithCode(product.productCode);
    // Without one, whole-product equality; such products are rare.
    for (qsizetype i = 0; i < business.products.size(); ++i)
        if (isSameProduct(business.products.at(i), product)) return i;
    return -1;
}

// The pointer leads into the business's own product list, so use it at once and do not keep it
// across a catalogue change. Null means no active business or no such product.
const Product* SaleSessions::catalogueProduct(const Product& product) const {
    const BusinessWorkspace* business = activeBusiness();
    if (!business) return nullptr;
    const qsizetype at = catalogueIndex(*business, product);
    return at < 0 ? nullptr : &business->products.at(at);
}

// --- sessions ---

namespace {

// What the views show of a business before its first look (none is made by
// a view): no session, no lines.
const QList<SaleSession> kNoSessions{};
const SaleSession kNoSession{};

}  // namespace

// The reference points into the hash: making a session list for another business may move it, so
// do not hold it across a business change.
QList<SaleSession>& SaleSessions::sessionsOfActive() {
    const QString id = businessId();
    auto found = _saleSessionsByBusiness.find(id);
    if (found == _saleSessionsByBusiness.end()) {
        SaleSession first = newSaleSession();
        // The first session exists only to have an id. As closed it stays out of the dock list,
        // and createSaleSession can pick it up while its cart is empty.
        first.state = SaleSessionState::closed;
        _activeSaleSessionIds.insert(id, first.id);
        found = _saleSessionsByBusiness.insert(id, QList<SaleSession>{first});
    }
    return *found;
}

// Returns a reference, so the empty case needs a list that outlives the call; a temporary would
// dangle.
const QList<SaleSession>& SaleSessions::saleSessions() const {
    const auto found = _saleSessionsByBusiness.constFind(businessId());
    return found == _saleSessionsByBusiness.cend() ? kNoSessions : *found;
}

// A remembered id counts only while its session is still listed; otherwise the first session
// stands in. The stored id is left alone here, and activeSession writes the correction.
QString SaleSessions::activeSaleSessionId() const {
    const QList<SaleSession>& sessions = saleSessions();
    if (sessions.isEmpty()) return QString();
    const QString remembered = _activeSaleSessionIds.value(businessId());
    if (!remembered.isEmpty())
        for (const SaleSession& session : sessions)
            if (session.id == remembered) return remembered;
    return sessions.first().id;
}

void SaleSessions::setActiveSaleSessionId(const QString& id) { _activeSaleSessionIds.insert(businessId(), id); }

const SaleSession& SaleSessions::activeSaleSession() const {
    const QList<SaleSession>& sessions = saleSessions();
    if (sessions.isEmpty()) return kNoSession;
    const QString id = activeSaleSessionId();
    for (const SaleSession& session : sessions)
        if (session.id == id) return session;
    return sessions.first();
}

// The editable counterpart of activeSaleSession. The reference points into the session list, so
// appending or removing sessions invalidates it; fetch it again afterwards.
SaleSession& SaleSessions::activeSession() {
    QList<SaleSession>& sessions = sessionsOfActive();
    // Must come after sessionsOfActive, which ensures there is a session to name; before it, a
    // business on its first look would yield an empty id.
    const QString id = activeSaleSessionId();
    // A remembered id that is gone is corrected to the first session's.
    setActiveSaleSessionId(id);
    for (SaleSession& session : sessions)
        if (session.id == id) return session;
    // The id was just taken from this list, so the loop finds it. Calling first() also relies on
    // the rule that a stored list is not left empty.
    return sessions.first();
}

QList<SaleSession> SaleSessions::minimizedSaleSessions() const {
    QList<SaleSession> out;
    for (const SaleSession& session : saleSessions())
        if (session.state == SaleSessionState::minimized) out.append(session);
    return out;
}

const QList<CartLine>& SaleSessions::cart() const { return activeSaleSession().lines; }

qint64 SaleSessions::cartItems() const { return activeSaleSession().itemCount(); }

// --- totals ---

int SaleSessions::minorDigits() const { return currencyMinorDigits(displayCurrency(kDefaultCurrency)); }

double SaleSessions::lineTotal(const CartLine& line) const { return line.roundedTotal(minorDigits()); }

double SaleSessions::subtotal() const { return activeSaleSession().total(minorDigits()); }

// Taxes do not compound: on a subtotal of 200, rates of 16 and 2 percent give 32 and 4, not 2
// percent of 232. Without a business the list is empty and tax() adds up to nothing.
QList<ConfiguredTax> SaleSessions::configuredTaxes() const {
    QList<ConfiguredTax> out;
    const BusinessWorkspace* business = activeBusiness();
    if (!business) return out;
    const int digits = minorDigits();
    const double taxable = subtotal();
    // Each tax is rounded by itself, so the amounts listed add up to what tax() returns. With two
    // minor digits, 16 percent of 99.99 is 15.9984 and is listed as 16.00.
    for (const TaxRate& rate : business->taxRates)
        out.append({rate.name, rate.percentage, rt::money::rounded(taxable * rate.percentage / 100, digits)});
    return out;
}

double SaleSessions::tax() const {
    rt::money::Sum sum(minorDigits());
    for (const ConfiguredTax& each : configuredTaxes()) sum += each.amount;
    return sum.value();
}

// Worked out from the cart on each call; nothing is cached, so a cart edit has no total to
// refresh.
double SaleSessions::total() const { return rt::money::Sum(minorDigits()).add(subtotal()).add(tax()).value(); }

bool SaleSessions::paysTheTotal(PaymentMethod method) {
    return method == PaymentMethod::card || method == PaymentMethod::mobileMoney ||
           method == PaymentMethod::bankTransfer;
}

// With a total of 116 and an empty field, a card sale counts as paid with 116. Text that was typed
// takes precedence for card too, and text the parser refuses counts as 0, not as the total.
double SaleSessions::cashSaleAmountPaid() const {
    const QString typed = _form.amountPaidText.trimmed();
    if (typed.isEmpty() && paysTheTotal(_form.paymentMethod)) return total();
    return amount_parser::parseAmount(typed).value_or(0.0);
}

// Paid minus due: 120 against a total of 116 gives 4 to hand back, while 100 gives -16, still
// owed.
double SaleSessions::cashSaleChangeBalance() const {
    return rt::money::Sum(minorDigits()).add(cashSaleAmountPaid()).add(-total()).value();
}

QString SaleSessions::displayCurrency(const QString& settingsCurrency) const {
    const BusinessWorkspace* business = activeBusiness();
    return businessCurrencyDisplay(business ? business->currency : QString(), settingsCurrency);
}

QString SaleSessions::mobileMoneyLabel() const {
    const BusinessWorkspace* business = activeBusiness();
    return business_time::businessMobileMoneyLabel(business ? business->location : QString(),
                                                   business ? business->timeZone : QString());
}

// Only mobile money has a name that depends on the business's location and time zone; the other
// methods use their fixed label.
QString SaleSessions::paymentMethodLabel(PaymentMethod method) const {
    return method == PaymentMethod::mobileMoney ? mobileMoneyLabel() : enumLabel(method);
}

// The two mobile-money names are accepted whatever the active business calls the service. Matching
// is exact, including case, and an unknown label gives nullopt, so the caller must decide what to
// do.
std::optional<PaymentMethod> SaleSessions::paymentMethodFromLabel(const QString& label) {
    if (label == QLatin1String("Mobile Money") || label == QLatin1String("M-Pesa")) return PaymentMethod::mobileMoney;
    for (PaymentMethod method : {PaymentMethod::cashSale, PaymentMethod::card, PaymentMethod::mobileMoney,
                                 PaymentMethod::creditSale, PaymentMethod::bankTransfer, PaymentMethod::splitPayment})
        if (enumLabel(method) == label) return method;
    return std::nullopt;
}

// Day first, with the year unpadded: 5 March 2024 becomes 05 / 03 / 2024.
QString SaleSessions::formatCashSaleDate(const rt::DateTime& date) {
    const QDate day = date.date();
    return padded(day.day(), 2) + QStringLiteral(" / ") + padded(day.month(), 2) + QStringLiteral(" / ") +
           QString::number(day.year());
}

// --- form and life cycle ---

SaleSession SaleSessions::newSaleSession() {
    const QString id = businessId();
    // Numbers run per business from 1 and are used up by the call itself, so a session that is
    // dropped leaves a gap instead of having its number given out again.
    const qint64 number = _saleSessionCounters.value(id, 1);
    _saleSessionCounters.insert(id, number + 1);
    // Two sessions made within one microsecond would share an id and then
    // stand for each other; the next free microsecond keeps ids apart.
    qint64 micros = _clock.epochMicros();
    // Read with value() and not through sessionsOfActive, which calls this method while a business
    // has no list yet and would recurse without end. A missing list reads as empty.
    const QList<SaleSession> existing = _saleSessionsByBusiness.value(id);
    const auto taken = [&](const QString& candidate) {
        return std::any_of(existing.cbegin(), existing.cend(),
                           [&](const SaleSession& session) { return session.id == candidate; });
    };
    while (taken(id + QStringLiteral("-sale-") + QString::number(micros))) ++micros;
    // The session is only built here. The caller has to append it to the list and, where wanted,
    // make it active.
    SaleSession session;
    session.id = id + QStringLiteral("-sale-") + QString::number(micros);
    // Label and customer code share one number: the seventh session is Walk-in #007 with code
    // CUST0007.
    session.label = QStringLiteral("Walk-in #") + padded(number, 3);
    session.customerCode = QStringLiteral("CUST") + padded(number, 4);
    session.saleDate = _clock.now();
    return session;
}

// Copies the form into whichever session is active now, so it has to run before the active id
// changes; afterwards it would write one customer's header over another's. Cart lines and pricing
// type are not part of the form and stay untouched.
void SaleSessions::saveActiveSaleSessionDetails() {
    SaleSession& session = activeSession();
    const QString customer = _form.customerName.trimmed();
    // A blank name is replaced only in the session; the form keeps what the cashier typed until
    // the session is loaded again.
    session.customerName = customer.isEmpty() ? kCashCustomer : customer;
    session.customerCode = _form.customerCode.trimmed();
    session.orderNumber = _form.orderNumber.trimmed();
    session.invoiceReference = _form.invoiceReference.trimmed();
    session.saleReference = _form.saleReference.trimmed();
    session.saleDate = _form.saleDate;
    session.documentType = _form.documentType;
    session.amountPaidAuto = _form.amountPaidAuto;
    session.paymentMethod = _form.paymentMethod;
    session.downPaymentMethod = _form.downPaymentMethod;
    session.section = _form.section;
    // The amount as typed: a total that the method pays without one is the
    // sale's own, worked out afresh.
    session.amountPaid = amount_parser::parseAmount(_form.amountPaidText.trimmed()).value_or(0.0);
}

// The reverse of saveActiveSaleSessionDetails. It overwrites the whole form, so edits not yet
// saved are lost.
void SaleSessions::loadActiveSaleSessionDetails() {
    const SaleSession& session = activeSession();
    _form.customerName = session.customerName;
    _form.customerCode = session.customerCode;
    _form.invoiceReference = session.invoiceReference;
    _form.saleReference = session.saleReference;
    _form.saleDate = session.saleDate;
    _form.documentType = session.documentType;
    _form.paymentMethod = session.paymentMethod;
    _form.downPaymentMethod = session.downPaymentMethod;
    _form.section = session.section;
    _form.amountPaidAuto = session.amountPaidAuto;
    // A number made here lives in the form only, until the next save puts it into the session.
    _form.orderNumber = session.orderNumber.isEmpty() ? nextCashSaleOrderNumber() : session.orderNumber;
    // An automatic amount is shown as an empty field, which cashSaleAmountPaid reads according to
    // the payment method. One set by hand comes back with two decimals: 1500 returns as 1500.00.
    _form.amountPaidText = session.amountPaidAuto ? QString() : QString::number(session.amountPaid, 'f', 2);
}

// Takes the last six digits of the epoch milliseconds: 1700000123456 gives SO-123456. Each call
// reads the clock afresh, so a number that must last has to be stored.
QString SaleSessions::nextCashSaleOrderNumber() const {
    const QString millis = QString::number(_clock.now().millisecondsSinceEpoch());
    return QStringLiteral("SO-") + millis.right(6);
}

// Ends by saving into the active session, so the session meant to receive the blank header must be
// active already. Both payment methods are left as they stand in the form.
void SaleSessions::resetCashSaleDraft() {
    _form.saleDate = _clock.now();
    _form.documentType = QStringLiteral("Sales Order");
    _form.section = CashSaleWindowSection::details;
    _form.customerName = kCashCustomer;
    _form.customerCode = QStringLiteral("CUST0001");
    _form.orderNumber = nextCashSaleOrderNumber();
    _form.invoiceReference.clear();
    _form.saleReference.clear();
    _form.amountPaidAuto = true;
    _form.amountPaidText.clear();
    saveActiveSaleSessionDetails();
}

void SaleSessions::createSaleSession(bool openWindow) {
    QList<SaleSession>& sessions = sessionsOfActive();
    SaleSession* reuse = nullptr;
    // Reuse is considered only with no window showing. A closed session that still has lines is
    // passed over, so its cart is not taken for a new sale.
    if (!_cashSaleWindowVisible)
        for (SaleSession& session : sessions)
            if (session.state == SaleSessionState::closed && session.lines.isEmpty()) {
                reuse = &session;
                break;
            }

    // Copies of the chosen session's customer: resetCashSaleDraft saves its default name and code
    // over that session, and these put the right ones back.
    QString customerName;
    QString customerCode;
    if (!reuse) {
        // Keeps the header of the sale being left, while that sale is still the active one.
        saveActiveSaleSessionDetails();
        SaleSession fresh = newSaleSession();
        customerName = fresh.customerName;
        customerCode = fresh.customerCode;
        for (SaleSession& session : sessions)
            if (session.state == SaleSessionState::active) session.state = SaleSessionState::minimized;
        // Must precede the append, since moving fresh leaves its id unspecified. The append may
        // also relocate the list, so no session reference may be used across it.
        setActiveSaleSessionId(fresh.id);
        sessions.append(std::move(fresh));
    } else {
        // A session left active without a window (the window flags are one
        // pair for all businesses) goes to the dock with its header, so its
        // cart stays reachable instead of hiding behind the reused one.
        const QString reuseId = reuse->id;
        // Only a session still marked active can have unsaved header edits; minimizing and closing
        // save the form themselves.
        if (activeSession().id != reuseId && activeSession().state == SaleSessionState::active)
            saveActiveSaleSessionDetails();
        for (SaleSession& session : sessions)
            if (session.id != reuseId && session.state == SaleSessionState::active)
                session.state = SaleSessionState::minimized;
        customerName = reuse->customerName;
        customerCode = reuse->customerCode;
        setActiveSaleSessionId(reuseId);
        // The pointer is still good here because this branch changes session states but neither
        // adds nor removes sessions.
        reuse->state = SaleSessionState::active;
    }
    resetCashSaleDraft();
    _form.customerName = customerName;
    _form.customerCode = customerCode;
    _cashSaleWindowVisible = true;
    _cashSaleWindowMinimized = false;
    // A second save is needed: the one inside resetCashSaleDraft stored the default customer, and
    // this one stores the customer restored above.
    saveActiveSaleSessionDetails();
    changed();
    if (openWindow) emit windowOpenRequested();
}

void SaleSessions::reportCashSaleWindowBlocked() {
    _notifier.showCashSaleMessage(QStringLiteral("Browser blocked the transaction window. Allow popups for this site."));
}

void SaleSessions::startNewCashSale() {
    // Passing false holds back windowOpenRequested, so the sale is started without asking for the
    // window.
    createSaleSession(false);
    _notifier.showCashSaleMessage(QStringLiteral("New cash sale started."));
}

void SaleSessions::activateSaleSession(const QString& sessionId) {
    QList<SaleSession>& sessions = sessionsOfActive();
    const bool known = std::any_of(sessions.cbegin(), sessions.cend(),
                                   [&](const SaleSession& session) { return session.id == sessionId; });
    // Leaving before anything is touched keeps the current sale active; going on would minimize it
    // with no session to take its place.
    if (!known) return;
    // Save, switch, load: the form belongs to the old session until the id changes below, and to
    // the new one only after the load.
    saveActiveSaleSessionDetails();
    // Only the previously active session moves to the dock; closed sessions stay closed. Choosing
    // the session that is already active leaves it active.
    for (SaleSession& session : sessions) {
        if (session.id == sessionId)
            session.state = SaleSessionState::active;
        else if (session.state == SaleSessionState::active)
            session.state = SaleSessionState::minimized;
    }
    setActiveSaleSessionId(sessionId);
    loadActiveSaleSessionDetails();
    _cashSaleWindowVisible = true;
    _cashSaleWindowMinimized = false;
    changed();
    emit windowOpenRequested();
}

// The session stays the active one with its cart intact, merely marked minimized, which is the
// state restoreActiveTransaction looks for.
void SaleSessions::minimizeActiveTransaction(bool hideWindow) {
    saveActiveSaleSessionDetails();
    activeSession().state = SaleSessionState::minimized;
    _cashSaleWindowVisible = false;
    _cashSaleWindowMinimized = true;
    changed();
    pushSale();
    if (hideWindow) emit windowHideRequested();
}

void SaleSessions::closeCashSaleWindow() {
    saveActiveSaleSessionDetails();
    // Closing does not discard the cart. The session stays listed but out of the dock list, and
    // createSaleSession will reuse it only if it has no lines.
    activeSession().state = SaleSessionState::closed;
    _cashSaleWindowVisible = false;
    _cashSaleWindowMinimized = false;
    changed();
    pushSale();
    emit windowHideRequested();
}

bool SaleSessions::restoreActiveTransaction() {
    SaleSession& session = activeSession();
    // A closed session is not reopened this way. On success no window signal is emitted, so the
    // caller has to act on the returned true.
    if (session.state != SaleSessionState::minimized) return false;
    session.state = SaleSessionState::active;
    _cashSaleWindowVisible = true;
    _cashSaleWindowMinimized = false;
    changed();
    return true;
}

void SaleSessions::replaceSoldSaleSession(const QString& soldSessionId, std::optional<CompletedSale> completed) {
    // Made while the sold session is still listed, so it never takes the sold
    // one's id: an action the window meant for the sold sale is refused.
    SaleSession next = newSaleSession();
    QList<SaleSession>& sessions = sessionsOfActive();
    sessions.removeIf([&](const SaleSession& session) { return session.id == soldSessionId; });
    // The next sale takes over the window's situation: in the dock if minimized, active if shown,
    // closed otherwise. Minimized is tested first.
    next.state = _cashSaleWindowMinimized ? SaleSessionState::minimized
                 : _cashSaleWindowVisible ? SaleSessionState::active
                                          : SaleSessionState::closed;
    setActiveSaleSessionId(next.id);
    // The completed sale is tied to the next session's id, which must be read before next is moved
    // into the list.
    if (completed) _completedSale = CompletedSaleOf{businessId(), next.id, *completed};
    sessions.append(std::move(next));
    // Loaded without a save first: the form still holds the sold sale's header, and saving it now
    // would copy that header into the new session.
    loadActiveSaleSessionDetails();
    // Only after the append, because changed() forgets the completed sale when it cannot find the
    // session that follows it.
    changed();
    // Until the window shows the next sale, whatever is scanned goes to the
    // sale just sold and is refused: it gets the new sale now, not after the
    // local save and the printing.
    if (_cashSaleWindowVisible && !_cashSaleWindowMinimized) pushSnapshot();
}

// Shown only while the following session is active and empty. Switching to another session just
// hides it; coming back to the still empty one shows it again.
std::optional<CompletedSale> SaleSessions::completedSaleShown() const {
    if (!_completedSale || _completedSale->businessId != businessId()) return std::nullopt;
    if (_completedSale->nextSessionId != activeSaleSessionId() || !cart().isEmpty()) return std::nullopt;
    return _completedSale->sale;
}

void SaleSessions::changed() {
    // The next sale has started: an emptied cart later does not bring the old change back.
    if (_completedSale) {
        const QList<SaleSession> sessions = _saleSessionsByBusiness.value(_completedSale->businessId);
        const auto next = std::find_if(sessions.cbegin(), sessions.cend(), [&](const SaleSession& session) {
            return session.id == _completedSale->nextSessionId;
        });
        // Dropped for good once the following session has a line or is gone. Adding an item and
        // removing it again therefore does not bring the sale back.
        if (next == sessions.cend() || !next->lines.isEmpty()) _completedSale.reset();
    }
    emit stateChanged();
}

// Works on the business named by the parameter, which hides the method of the same name. It emits
// no signal, and the session counter is kept, so a later session continues the numbering.
void SaleSessions::discardSoldSaleSession(const QString& businessId, const QString& soldSessionId) {
    auto found = _saleSessionsByBusiness.find(businessId);
    if (found == _saleSessionsByBusiness.end()) return;
    found->removeIf([&](const SaleSession& session) { return session.id == soldSessionId; });
    // An empty list is made afresh on the next look; a remembered active id
    // that is gone falls back to the first session.
    if (found->isEmpty()) {
        // An empty list must not stay behind: sessionsOfActive makes a session only when the entry
        // is missing, and activeSession would then call first() on nothing.
        _saleSessionsByBusiness.erase(found);
        _activeSaleSessionIds.remove(businessId);
    }
}

void SaleSessions::clearAllSaleSessions() {
    _completedSale.reset();
    _saleSessionsByBusiness.clear();
    _activeSaleSessionIds.clear();
    _saleSessionCounters.clear();
    // Has to follow the clearing of the counters, so that the replacement session is number 1
    // again. Line identities are not restarted, so a line copy from before cannot match a new
    // line.
    if (activeBusiness()) sessionsOfActive();
}

// --- cart edits ---

CartLine* SaleSessions::lineByIdentity(const CartLine& line) {
    // Identities are handed out from 1, so 0 marks a line that was not given one by addProduct and
    // must not match.
    if (line.identity == 0) return nullptr;
    for (CartLine& candidate : activeSession().lines)
        if (candidate.identity == line.identity) return &candidate;
    return nullptr;
}

// Lines made in one microsecond (a snapshot names every new line at once)
// would share an id, and the window's edits of one would reach the other.
qint64 SaleSessions::lineIdMicros(const CartLine& line) {
    qint64 micros = _clock.epochMicros();
    // A line that already has an id needs no free microsecond, so the search is skipped.
    if (!line.lineId.isEmpty()) return micros;
    const QList<CartLine>& cart = activeSession().lines;
    const auto taken = [&](qint64 candidate) {
        // The search compares whole ids, so only lines with the same product code compete: if
        // A1-1000 is in the cart, the next A1 line gets 1001, while a B2 line may still use 1000.
        const QString id = line.product.productCode + QLatin1Char('-') + QString::number(candidate);
        return std::any_of(cart.cbegin(), cart.cend(), [&](const CartLine& other) { return other.lineId == id; });
    };
    while (taken(micros)) ++micros;
    return micros;
}

QString SaleSessions::ensureLineId(const CartLine& line) {
    CartLine* found = lineByIdentity(line);
    // A line no longer in the active cart is not changed; whatever id the caller's copy has is
    // returned, possibly an empty one.
    return found ? found->ensureLineId(lineIdMicros(*found)) : line.lineId;
}

bool SaleSessions::addProduct(const Product& product, qint64 quantity) {
    if (quantity < 1) return false;  // a negative quantity would sell stock back into the shop
    SaleSession& session = activeSession();
    const PricingType pricing = session.pricingType.value_or(PricingType::retail);
    // A wholesale sale of a product without a bulk price is refused below; it does not fall back
    // to the retail price.
    const std::optional<double> price =
        pricing == PricingType::wholesale ? product.bulkSellingPrice : std::optional<double>(product.sellingPrice);
    // Written as a negated comparison so that a NaN price is refused along with zero and negative
    // ones.
    if (!price || !(*price > 0)) {
        _notifier.showCashSaleMessage(product.name + QStringLiteral(" does not have a saved ") + enumName(pricing) +
                                  QStringLiteral(" price."));
        return false;
    }
    // Stock is read from the catalogue's entry, not from the product passed in, which may be an
    // older copy. A product missing from the catalogue is reported as out of stock.
    const Product* stocked = catalogueProduct(product);
    if (!stocked || stocked->stockQuantity <= 0) {
        _notifier.showCashSaleMessage(product.name + QStringLiteral(" is out of stock."));
        return false;
    }
    // Counts all lines of the product, whatever their price. With 10 in stock and lines of 4 and
    // 3, only 3 more can be added.
    qint64 inCart = 0;
    for (const CartLine& line : session.lines)
        if (isSameProduct(line.product, *stocked)) inCart += line.quantity;
    if (stocked->stockQuantity - inCart < quantity) {  // subtracted: a huge quantity must not overflow
        _notifier.showCashSaleMessage(QStringLiteral("Only %1 %2 available.").arg(stocked->stockQuantity).arg(product.name));
        return false;
    }

    bool merged = false;
    for (CartLine& line : session.lines) {
        // Lines merge only at the same price and pricing type. One whose price was edited by hand
        // stays separate, and the new items get their own line at the catalogue price.
        if (isSameProduct(line.product, *stocked) && line.unitPrice == *price && line.pricingType == pricing) {
            line = line.copyWith({.quantity = line.quantity + quantity}, lineIdMicros(line));
            merged = true;
            break;
        }
    }
    if (!merged) {
        CartLine line;
        line.product = product;
        line.quantity = quantity;
        line.pricingType = pricing;
        line.unitPrice = *price;
        // One counter serves all businesses and sessions, so a line from one cart cannot be
        // mistaken for a line in another.
        line.identity = _nextLineIdentity++;
        session.lines.append(std::move(line));
    }
    refreshAmountPaidForSaleType();
    changed();
    return true;
}

void SaleSessions::updateQuantity(const CartLine& line, qint64 quantity) {
    const Product* stocked = catalogueProduct(line.product);
    // The line's own quantity is left out because the new one replaces it. With 10 in stock and 4
    // on another line, this line may go up to 6.
    qint64 others = 0;
    if (stocked)
        for (const CartLine& other : cart())
            if (other.identity != line.identity && isSameProduct(other.product, *stocked)) others += other.quantity;
    // Below 1 means removal, allowed even when the product has left the catalogue; otherwise the
    // cashier could not get rid of the line.
    const bool allowed = quantity < 1 || (stocked && stocked->stockQuantity - others >= quantity);
    if (!allowed) {
        _notifier.showCashSaleMessage(stocked ? QStringLiteral("Only %1 %2 available.")
                                                .arg(stocked->stockQuantity)
                                                .arg(line.product.name)
                                          : line.product.name + QStringLiteral(" is no longer in inventory."));
        return;
    }
    if (CartLine* target = lineByIdentity(line)) {
        if (quantity > 0) {
            *target = target->copyWith({.quantity = quantity}, lineIdMicros(*target));
        } else {
            // Copied first because target points into the list that removeIf rearranges; reading
            // through it during the removal could give another line's identity.
            const quint64 identity = target->identity;
            activeSession().lines.removeIf([&](const CartLine& l) { return l.identity == identity; });
        }
    }
    refreshAmountPaidForSaleType();
    changed();
}

void SaleSessions::updateUnitPrice(const CartLine& line, double price) {
    // NaN and infinity are refused before they can reach the totals.
    if (!std::isfinite(price) || !(price > 0)) {
        _notifier.showCashSaleMessage(QStringLiteral("Enter a valid price greater than zero."));
        return;
    }
    // The discount amount may not exceed the unit price, so it is lowered with it: a discount of
    // 30 on a price of 100 becomes 20 when the price drops to 20.
    if (CartLine* target = lineByIdentity(line))
        *target = target->copyWith({.unitPrice = price, .discountAmount = std::min(target->discountAmount, price)},
                                   lineIdMicros(*target));
    refreshAmountPaidForSaleType();
    changed();
}

void SaleSessions::updateLineDiscount(const CartLine& line, double amount, double percent) {
    // The amount is limited by the price of one unit, not by the line's total; both limits are
    // inclusive, so 100 percent is accepted. Amount and percent are set together, and zero for
    // both removes the discount.
    const bool valid = std::isfinite(percent) && percent >= 0 && percent <= 100 && std::isfinite(amount) &&
                       amount >= 0 && amount <= line.unitPrice;
    if (!valid) {
        _notifier.showCashSaleMessage(QStringLiteral("Enter a valid discount for ") + line.product.name +
                                  QLatin1Char('.'));
        return;
    }
    if (CartLine* target = lineByIdentity(line)) {
        *target = target->copyWith({.discountPercent = percent, .discountAmount = amount}, lineIdMicros(*target));
        refreshAmountPaidForSaleType();
    }
    changed();
    _notifier.showCashSaleMessage(QStringLiteral("Discount applied to ") + line.product.name + QLatin1Char('.'));
}

// Affects only products added from now on; lines already in the cart keep their price and pricing
// type.
void SaleSessions::setActiveSalePricingType(PricingType pricingType) {
    activeSession().pricingType = pricingType;
    changed();
}

void SaleSessions::removeDeletedProducts(const QString& deletedFrom, const QList<Product>& deleted) {
    const auto found = _saleSessionsByBusiness.find(deletedFrom);
    // Looks the list up directly, so a business that has no sessions yet does not get one just
    // because products were deleted.
    if (found == _saleSessionsByBusiness.end() || deleted.isEmpty()) return;
    const auto isDeleted = [&](const CartLine& line) {
        return std::any_of(deleted.cbegin(), deleted.cend(),
                           [&](const Product& product) { return isSameProduct(line.product, product); });
    };
    qsizetype removed = 0;
    // Goes through minimized and closed sessions as well, since their carts can be opened again.
    // Sharing the code is enough for a match, even if the line's copy of the product is out of
    // date.
    for (SaleSession& session : *found) removed += session.lines.removeIf(isDeleted);
    if (removed == 0) return;
    // The form and the window show the active business only, so a deletion elsewhere leaves the
    // typed amount and the window alone.
    if (deletedFrom == businessId()) {
        refreshAmountPaidForSaleType();
        pushSnapshot();
    }
    changed();
}

void SaleSessions::deleteCashSaleLines() {
    SaleSession& session = activeSession();
    if (session.lines.isEmpty()) {
        _notifier.showCashSaleMessage(QStringLiteral("There are no sale lines to delete."));
        return;
    }
    session.lines.clear();
    // The amount goes back to automatic even if the cashier had typed one, as it was meant for the
    // deleted lines.
    _form.amountPaidAuto = true;
    _form.amountPaidText.clear();
    changed();
    _notifier.showCashSaleMessage(QStringLiteral("Current sale lines deleted."));
}

void SaleSessions::clearCashSaleHeaderForm() {
    _form.customerName = kCashCustomer;
    // Restores the code last saved in the session, so it must be read before the save below. Order
    // number, document type, date and payment methods are kept.
    _form.customerCode = activeSession().customerCode;
    _form.invoiceReference.clear();
    _form.saleReference.clear();
    _form.amountPaidAuto = true;
    _form.amountPaidText.clear();
    _form.section = CashSaleWindowSection::details;
    saveActiveSaleSessionDetails();
    changed();
    _notifier.showCashSaleMessage(QStringLiteral("Cash sale header cleared."));
}

void SaleSessions::editForm(const CashSaleFormEdit& edit) {
    // An absent value leaves the field alone, while a present but empty string clears it. Setting
    // the amount text does not switch amountPaidAuto off; with it still on, the next quantity or
    // price edit clears the text.
    const auto set = [](auto& field, const auto& value) {
        if (value) field = *value;
    };
    set(_form.customerName, edit.customerName);
    set(_form.customerCode, edit.customerCode);
    set(_form.orderNumber, edit.orderNumber);
    set(_form.invoiceReference, edit.invoiceReference);
    set(_form.saleReference, edit.saleReference);
    set(_form.documentType, edit.documentType);
    set(_form.amountPaidText, edit.amountPaidText);
    set(_form.amountPaidAuto, edit.amountPaidAuto);
    set(_form.downPaymentMethod, edit.downPaymentMethod);
    set(_form.section, edit.section);
    saveActiveSaleSessionDetails();
    changed();
}

void SaleSessions::setPaymentMethod(PaymentMethod method) {
    _form.paymentMethod = method;
    // Forced, because an amount typed for the old method does not carry over: 100 typed for cash
    // is cleared on a change to card, and the card then pays the total.
    refreshAmountPaidForSaleType(true);
    saveActiveSaleSessionDetails();
    changed();
}

// Unlike deleteCashSaleLines, it shows no message and leaves the amount field as it is.
void SaleSessions::clearActiveCart() {
    activeSession().lines.clear();
    changed();
}

void SaleSessions::refreshAmountPaidForSaleType(bool force) {
    // An amount the cashier entered by hand survives cart edits unless the caller forces the
    // reset. Only the form changes here; a caller that needs it in the session has to save it.
    if (!force && !_form.amountPaidAuto) return;
    _form.amountPaidAuto = true;
    _form.amountPaidText.clear();
}

}  // namespace quorvel_app::pos
