/*
 * Sends the app's printing calls over the channel and answers the calls the service makes back
 * while a dialog job runs. layoutPdf files its callbacks under a fresh job number and sends that
 * number along; the service names it in onDialogShown and onLayout, and handle uses it to find the
 * callbacks again. The built document goes back as the reply to onLayout, and the reply to
 * layoutPdf itself ends the job. The job table lives in a shared State, so a running layoutPdf can
 * still use it after the client is gone.
 */
#include "platform/printing/printing_client.h"

#include "platform/engine/method_channel.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"

#include <exception>
#include <map>
#include <utility>

namespace printing {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

namespace {

// Shared by the waiting layoutPdf call and the tasks that answer the service, so it lasts until
// the later of them ends.
struct LayoutJob {
    PrintingService::LayoutCallback onLayout;
    PrintingService::DialogShownCallback onDialogShown;
    // The callback's own failure, rethrown to the caller of layoutPdf.
    std::exception_ptr failure;
};

std::vector<std::uint8_t> bytesOf(const QByteArray& data) {
    return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                     reinterpret_cast<const std::uint8_t*>(data.constData()) + data.size());
}

// A reply of another kind, null included, is an error; reading it as false would look like a
// refused job.
bool flagOf(const EncodableValue& value, const char* what) {
    if (const bool* b = value.getIf<bool>()) return *b;
    throw rt::FormatException(QStringLiteral("The printing service answered %1 with a %2")
                                  .arg(QString::fromLatin1(what), QString::fromLatin1(value.kindName())));
}

// Holds its own reference to the job, since layoutPdf may drop it from the table while the
// document is still being built.
QCoro::Task<> answerLayout(std::shared_ptr<LayoutJob> job, PageFormat format, MethodResult result) {
    try {
        auto building = job->onLayout(format);
        const QByteArray document = co_await std::move(building);
        result.success(EncodableValue(bytesOf(document)));
    } catch (...) {
        // Stored before the error is sent, because that error makes the service fail layoutPdf,
        // which then looks here.
        job->failure = std::current_exception();
        result.error(QStringLiteral("layout-failed"), rt::errorText(job->failure));
    }
}

}  // namespace

struct PrintingClient::State {
    // Not owned; it has to outlive the client, whose destructor still uses it.
    engine::BinaryMessenger* messenger = nullptr;
    std::int64_t nextJob = 1;
    std::map<std::int64_t, std::shared_ptr<LayoutJob>> jobs;

    QCoro::Task<EncodableValue> request(QString method, EncodableValue arguments = {}) const {
        return engine::MethodChannel(*messenger, QString::fromLatin1(kPrintingChannel))
            .call(std::move(method), std::move(arguments));
    }

    // Null when the arguments are no map, the id is missing or not an integer, or the job has
    // ended.
    std::shared_ptr<LayoutJob> jobOf(const MethodCall& call) const {
        const EncodableMap* arguments = call.arguments.ifMap();
        const EncodableValue* id = arguments ? arguments->find(QStringLiteral("job")) : nullptr;
        const auto found = id && id->integer() ? jobs.find(*id->integer()) : jobs.end();
        return found == jobs.end() ? nullptr : found->second;
    }

    void handle(const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("onDialogShown")) {
            // Said once per job; a job already over has nobody to tell.
            const std::shared_ptr<LayoutJob> job = jobOf(call);
            result.success();
            // The callback is taken out before it runs, so a second report, even one arriving
            // during the call, finds it empty.
            if (job)
                if (auto shown = std::exchange(job->onDialogShown, {})) shown();
            return;
        }
        if (call.method != QLatin1String("onLayout")) {
            result.notImplemented();
            return;
        }
        const EncodableMap* arguments = call.arguments.ifMap();
        const EncodableValue* formatValue = arguments ? arguments->find(QStringLiteral("format")) : nullptr;
        const auto format = formatValue ? pageFormatFromEncodable(*formatValue) : std::nullopt;
        const std::shared_ptr<LayoutJob> job = jobOf(call);
        if (!job || !format) {
            result.error(QStringLiteral("bad-arguments"), QStringLiteral("onLayout needs a running job and a format"));
            return;
        }
        rt::startDetached(answerLayout(job, *format, std::move(result)),
                          QStringLiteral("lay out a document for printing"));
    }
};

PrintingClient::PrintingClient(engine::BinaryMessenger& messenger) : _state(std::make_shared<State>()) {
    _state->messenger = &messenger;
    // The handler holds the state weakly, so registering it does not keep the state alive once the
    // client and its running jobs are done.
    engine::MethodChannel(messenger, QString::fromLatin1(kPrintingChannel))
        .setMethodCallHandler([state = std::weak_ptr<State>(_state)](const MethodCall& call, MethodResult result) {
            if (auto s = state.lock()) s->handle(call, std::move(result));
        });
}

PrintingClient::~PrintingClient() {
    engine::MethodChannel(*_state->messenger, QString::fromLatin1(kPrintingChannel)).setMethodCallHandler(nullptr);
}

QCoro::Task<QList<Printer>> PrintingClient::listPrinters() {
    auto asking = _state->request(QStringLiteral("listPrinters"));
    const EncodableValue value = co_await std::move(asking);
    const EncodableList* list = value.ifList();
    if (!list) throw rt::FormatException(QStringLiteral("The printing service sent an unreadable printer list"));
    QList<Printer> printers;
    // One unreadable entry fails the whole list instead of being left out.
    for (const EncodableValue& entry : *list) {
        const auto printer = printerFromEncodable(entry);
        if (!printer) throw rt::FormatException(QStringLiteral("The printing service sent an unreadable printer"));
        printers.append(*printer);
    }
    co_return printers;
}

QCoro::Task<bool> PrintingClient::canPrint() {
    auto asking = _state->request(QStringLiteral("canPrint"));
    const EncodableValue value = co_await std::move(asking);
    co_return flagOf(value, "canPrint");
}

QCoro::Task<bool> PrintingClient::layoutPdf(LayoutCallback onLayout, QString name, PageFormat format,
                                            PrintJobOptions options, DialogShownCallback onDialogShown) {
    // The coroutine's own reference: the client may be destroyed during the wait below, and Forget
    // still needs the table.
    std::shared_ptr<State> state = _state;
    const std::int64_t id = state->nextJob++;
    auto job = std::make_shared<LayoutJob>();
    job->onLayout = std::move(onLayout);
    job->onDialogShown = std::move(onDialogShown);
    // Filed before the request goes out, so the service's calls for this id can find it.
    state->jobs[id] = job;
    // Takes the job out of the table on return and on exception alike; a later call with this id
    // then finds no job.
    struct Forget {
        std::shared_ptr<State> state;
        std::int64_t id;
        ~Forget() { state->jobs.erase(id); }
    };
    Forget forget{state, id};

    EncodableMap arguments{{"job", EncodableValue(static_cast<std::int64_t>(id))},
                           {"name", std::move(name)},
                           {"format", toEncodable(format)},
                           {"options", toEncodable(options)}};
    EncodableValue value;
    try {
        auto printing = state->request(QStringLiteral("layoutPdf"), EncodableValue(std::move(arguments)));
        value = co_await std::move(printing);
    } catch (const engine::PlatformException&) {
        // A failed onLayout comes back as the service's error, which carries its text; the stored
        // exception gives the caller the original type. With none stored, the service's own error
        // goes on unchanged.
        if (job->failure) std::rethrow_exception(job->failure);
        throw;
    }
    co_return flagOf(value, "layoutPdf");
}

QCoro::Task<bool> PrintingClient::directPrintPdf(Printer printer, QByteArray document, QString name,
                                                 PageFormat format, PrintJobOptions options) {
    EncodableMap arguments{{"printer", toEncodable(printer)},
                           {"name", std::move(name)},
                           {"doc", EncodableValue(bytesOf(document))},
                           {"format", toEncodable(format)},
                           {"options", toEncodable(options)}};
    auto printing = _state->request(QStringLiteral("directPrintPdf"), EncodableValue(std::move(arguments)));
    const EncodableValue value = co_await std::move(printing);
    co_return flagOf(value, "directPrintPdf");
}

}  // namespace printing
