/*
 * Builds shared input for receipt and printing tests: a printing client joined to its plugin
 * through an in-process pipe, printer descriptions, and a fixed credit sale whose amounts agree
 * with each other. What the client sends over the pipe reaches the plugin, which works on a
 * backend the test can inspect.
 */
#pragma once

#include "app/model/sale_record.h"
#include "platform/engine/binary_messenger.h"
#include "platform/printing/printing_client.h"
#include "platform/printing/printing_plugin.h"
#include "platform/printing/recording_print_backend.h"

#include <memory>

namespace receipt_testing {

// The receipt font as the build ships it beside the app library.
inline QString fontFile() { return QStringLiteral(QUORVEL_RECEIPT_FONT_FILE); }

// The app's printing client wired to the printing plugin over a recording backend.
struct PrintingHarness {
    // Members are initialised in the order they are declared, not in the order of this list. The
    // pipe and the backend must therefore stay declared above the plugin and the client, which are
    // built from them.
    PrintingHarness()
        : backend(std::make_shared<printing::RecordingPrintBackend>()),
          plugin(pipe.hostEnd(), backend),
          client(std::make_shared<printing::PrintingClient>(pipe.appEnd())) {}

    engine::MessengerPipe pipe;
    std::shared_ptr<printing::RecordingPrintBackend> backend;
    printing::PrintingPlugin plugin;
    std::shared_ptr<printing::PrintingClient> client;
};

inline printing::Printer printer(QString url, QString name, bool available = true) {
    printing::Printer p;
    p.url = std::move(url);
    p.name = std::move(name);
    p.isAvailable = available;
    return p;
}

// A credit sale of two lines, one discounted, with one tax, partly paid.
inline quorvel_app::ReceiptData creditSale() {
    quorvel_app::ReceiptData r;
    r.reference = QStringLiteral("A-250307-7KQ");
    r.cashier = QStringLiteral("Ann");
    r.paymentMethod = QStringLiteral("Credit Sale");
    r.currencyCode = QStringLiteral("KES");
    r.businessName = QStringLiteral("Corner Shop");
    r.businessAddress = QStringLiteral("12 Market St");
    r.businessPhone = QStringLiteral("0700 000 000");
    r.customerName = QStringLiteral("Bob");
    // The unit price is already net of the discount: 10.0 less 2.5 is 7.5.
    r.items = {quorvel_app::ReceiptItem{.name = QStringLiteral("Soap"), .quantity = 3, .unitPrice = 7.5,
                           .listUnitPrice = 10.0, .discountPerItem = 2.5},
               quorvel_app::ReceiptItem{.name = QStringLiteral("Rice"), .quantity = 1, .unitPrice = 120.0}};
    // 3 × 7.5 + 120 gives 142.5, 16 % of that is 22.8, and together they make 165.3. The discount
    // total of 3 × 2.5 is for information and is not subtracted again. With 100 paid, 65.3 stays
    // owed.
    r.subtotal = 142.5;
    r.taxes = {quorvel_app::ReceiptTax{QStringLiteral("VAT"), 16.0, 22.8}};
    r.tax = 22.8;
    r.total = 165.3;
    r.discountTotal = 7.5;
    r.amountPaid = 100.0;
    r.change = 0.0;
    r.issuedAt = rt::DateTime::fromUtcFields(2025, 3, 7, 14, 5, 59);
    return r;
}

}  // namespace receipt_testing
