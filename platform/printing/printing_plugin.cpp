/*
 * Serves the printing channel on the system's side: the handler picks a task by method name, and
 * that task drives the PrintBackend and answers the MethodResult it was given. A dialog job takes
 * three steps: the dialog settles page, printer and copies, a call back to the app fetches the
 * PDF, and the backend gets the finished request. Bad arguments, backend failures and layout
 * failures go back under separate error codes, while a cancel or a refused job is a plain false.
 * The tasks share one State with the plugin, whose destructor marks it dead.
 */
#include "platform/printing/printing_plugin.h"

#include "platform/engine/method_channel.h"
#include "platform/printing/system_print_backend.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"

#include <QApplication>

#include <exception>

namespace printing {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

// Each running task holds this through a shared_ptr, so it can outlast the plugin. The messenger
// is not owned: after a wait, check alive before using it.
struct PrintingPlugin::State {
    engine::BinaryMessenger* messenger = nullptr;
    std::shared_ptr<PrintBackend> backend;
    // Cleared when the engine releases the plugin; work in flight stops at
    // its next step instead of touching the messenger.
    bool alive = true;
};

namespace {

using State = PrintingPlugin::State;

QString textOf(const std::exception_ptr& error) { return rt::errorText(error); }

// Null when the arguments are no map or lack the key. The pointer leads into the arguments, which
// must outlive it.
const EncodableValue* field(const EncodableValue& arguments, const char* key) {
    const EncodableMap* map = arguments.ifMap();
    return map ? map->find(QString::fromLatin1(key)) : nullptr;
}

QString textField(const EncodableValue& arguments, const char* key) {
    const EncodableValue* v = field(arguments, key);
    const QString* text = v ? v->ifText() : nullptr;
    return text ? *text : QString();
}

// The format and options of a job; false when either is unreadable.
bool readJob(const EncodableValue& arguments, PageFormat& format, PrintJobOptions& options) {
    const EncodableValue* f = field(arguments, "format");
    const EncodableValue* o = field(arguments, "options");
    const auto readFormat = f ? pageFormatFromEncodable(*f) : std::nullopt;
    // A format is required, but missing options mean the defaults. Options that are present and
    // unreadable fail the job.
    const auto readOptions = o ? jobOptionsFromEncodable(*o) : std::optional<PrintJobOptions>(PrintJobOptions{});
    if (!readFormat || !readOptions) return false;
    // Written once both have been read, so a false answer leaves the caller's values untouched.
    format = *readFormat;
    options = *readOptions;
    return true;
}

QCoro::Task<> listPrinters(std::shared_ptr<State> state, MethodResult result) {
    try {
        auto listing = state->backend->printers();
        const QList<Printer> printers = co_await std::move(listing);
        EncodableList list;
        for (const Printer& p : printers) list.push_back(toEncodable(p));
        result.success(EncodableValue(std::move(list)));
    } catch (...) {
        // Turns a backend's exception, such as the rt::Error of a build without a print system,
        // into an error reply.
        result.error(QStringLiteral("printing-failed"), textOf(std::current_exception()));
    }
}

QCoro::Task<> canPrint(std::shared_ptr<State> state, MethodResult result) {
    try {
        auto asking = state->backend->canPrint();
        const bool possible = co_await std::move(asking);
        result.success(EncodableValue(possible));
    } catch (...) {
        result.error(QStringLiteral("printing-failed"), textOf(std::current_exception()));
    }
}

// Takes the arguments by value: the coroutine can outlive the handler's call, and the printer and
// byte pointers below lead into them.
QCoro::Task<> directPrint(std::shared_ptr<State> state, EncodableValue arguments, MethodResult result) {
    PrintRequest request;
    const EncodableValue* printer = field(arguments, "printer");
    const auto target = printer ? printerFromEncodable(*printer) : std::nullopt;
    const EncodableValue* doc = field(arguments, "doc");
    const auto* bytes = doc ? doc->getIf<std::vector<std::uint8_t>>() : nullptr;
    if (!target || target->url.isEmpty() || !bytes || !readJob(arguments, request.format, request.options)) {
        result.error(QStringLiteral("bad-arguments"), QStringLiteral("directPrintPdf needs a printer, a document and a format"));
        co_return;
    }
    // Copies and sides keep their defaults, 1 and empty, as there is no dialog to choose them.
    request.printer = target->url;
    request.jobName = textField(arguments, "name");
    request.pdf = QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    try {
        auto printing = state->backend->printPdf(std::move(request));
        const bool accepted = co_await std::move(printing);
        result.success(EncodableValue(accepted));
    } catch (...) {
        result.error(QStringLiteral("printing-failed"), textOf(std::current_exception()));
    }
}

QCoro::Task<> layoutAndPrint(std::shared_ptr<State> state, EncodableValue arguments, MethodResult result) {
    // Points into the arguments held by this coroutine, so it stays valid across the waits below.
    const EncodableValue* job = field(arguments, "job");
    PageFormat format;
    PrintJobOptions options;
    if (!job || !job->integer() || !readJob(arguments, format, options)) {
        result.error(QStringLiteral("bad-arguments"), QStringLiteral("layoutPdf needs a job, a format and options"));
        co_return;
    }
    const QString jobName = textField(arguments, "name");
    // The app says so to the user as the dialog opens, not after it closed.
    auto shown = [weak = std::weak_ptr<State>(state), job = *job] {
        // The callback holds the state weakly and the job number by copy, so it may be kept past
        // the job; a report after the release is dropped.
        const std::shared_ptr<State> s = weak.lock();
        if (!s || !s->alive) return;
        engine::MethodChannel(*s->messenger, QString::fromLatin1(kPrintingChannel))
            .invokeMethod(QStringLiteral("onDialogShown"), EncodableValue(EncodableMap{{"job", job}}));
    };
    std::optional<DialogSelection> selection;
    try {
        auto dialog = state->backend->showPrintDialog(jobName, format, options, std::move(shown));
        selection = co_await std::move(dialog);
    } catch (...) {
        result.error(QStringLiteral("printing-failed"), textOf(std::current_exception()));
        co_return;
    }
    // The dialog may stay open while the engine releases the plugin; the job then ends without a
    // layout or a print.
    if (!state->alive) co_return;
    if (!selection) {
        result.success(EncodableValue(false));
        co_return;
    }

    PrintRequest request;
    request.printer = selection->printer;
    request.outputFile = selection->outputFile;
    request.jobName = jobName;
    // For a job asked at 595 x 842 and a dialog settling on 612 x 792, dynamic layout uses 612 x
    // 792; without it the job keeps 595 x 842. The same format goes to onLayout and to the
    // backend, so the document and the requested paper agree.
    request.format = options.dynamicLayout ? selection->format : format;
    request.options = options;
    request.copies = selection->copies;
    request.sides = selection->sides;
    try {
        EncodableMap layoutArguments{{"job", *job}, {"format", toEncodable(request.format)}};
        auto layout = engine::MethodChannel(*state->messenger, QString::fromLatin1(kPrintingChannel))
                          .call(QStringLiteral("onLayout"), EncodableValue(std::move(layoutArguments)));
        const EncodableValue document = co_await std::move(layout);
        const auto* bytes = document.getIf<std::vector<std::uint8_t>>();
        // Thrown inside the try, so a reply without bytes ends as layout-failed, like an error
        // from the app itself.
        if (!bytes) throw rt::FormatException(QStringLiteral("The app answered the layout without a document"));
        request.pdf = QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    } catch (...) {
        if (state->alive) result.error(QStringLiteral("layout-failed"), textOf(std::current_exception()));
        co_return;
    }
    // Checked again, since the release may have come while the app built the document; the job is
    // then not handed over.
    if (!state->alive) co_return;
    try {
        auto printing = state->backend->printPdf(std::move(request));
        const bool accepted = co_await std::move(printing);
        result.success(EncodableValue(accepted));
    } catch (...) {
        result.error(QStringLiteral("printing-failed"), textOf(std::current_exception()));
    }
}

}  // namespace

PrintingPlugin::PrintingPlugin(engine::BinaryMessenger& messenger, std::shared_ptr<PrintBackend> backend)
    : _state(std::make_shared<State>()) {
    _state->messenger = &messenger;
    _state->backend = std::move(backend);
    // The handler's weak hold lets the state go with the plugin once no task uses it; each task
    // started here gets a full reference.
    engine::MethodChannel(messenger, QString::fromLatin1(kPrintingChannel))
        .setMethodCallHandler([state = std::weak_ptr<State>(_state)](const MethodCall& call, MethodResult result) {
            auto s = state.lock();
            if (!s) return;  // dropped unanswered: "not implemented"
            const QString& m = call.method;
            if (m == QLatin1String("listPrinters")) {
                rt::startDetached(listPrinters(s, std::move(result)), QStringLiteral("list the printers"));
            } else if (m == QLatin1String("canPrint")) {
                rt::startDetached(canPrint(s, std::move(result)), QStringLiteral("ask whether printing is possible"));
            } else if (m == QLatin1String("directPrintPdf")) {
                rt::startDetached(directPrint(s, call.arguments, std::move(result)), QStringLiteral("print a document"));
            } else if (m == QLatin1String("layoutPdf")) {
                rt::startDetached(layoutAndPrint(s, call.arguments, std::move(result)),
                                  QStringLiteral("print through the dialog"));
            } else {
                result.notImplemented();
            }
        });
}

// The state is marked dead first, so tasks resuming later can see it. The messenger must still
// exist here, as the handler is taken off through it.
PrintingPlugin::~PrintingPlugin() {
    _state->alive = false;
    engine::MethodChannel(*_state->messenger, QString::fromLatin1(kPrintingChannel)).setMethodCallHandler(nullptr);
}

void PrintingPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar, std::shared_ptr<PrintBackend> backend) {
    registrar.addPlugin(std::make_unique<PrintingPlugin>(registrar.messenger(), std::move(backend)));
}

// Can be null, when no window of the program is active and the fallback is null too.
QWidget* activeWindowOr(QWidget* fallback) {
    QWidget* active = QApplication::activeWindow();
    return active ? active : fallback;
}

void PrintingPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar) {
    // Printing from the transaction window puts the dialog over it, so the
    // cashier stays at the till; from the main window, over the main window.
    PrintingPluginRegisterWithRegistrar(registrar, makeSystemPrintBackend([view = QPointer<QWidget>(registrar.view())] {
                                            // Runs when the backend asks, not at registration, so
                                            // the window active at that moment counts. The
                                            // QPointer turns null once the view is destroyed, so a
                                            // late dialog is not given a dangling parent.
                                            return activeWindowOr(view.data());
                                        }));
}

}  // namespace printing
