// A terminal's sale queue file, changed on disk between two runs of the
// terminal, as each start reads it: real processes on the terminal's own
// data folder.

#include "tests/system/terminal_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace system_testing {
namespace {

// One byte of a sale's record, a space of the sale's customer name, became
// a zero while the terminal was closed. The record's frame line, size and
// closing newline are whole: the sale is damaged, not an append a crash cut
// short. The next start keeps it for review and says so by its receipt, and
// the next sale is written after it, never over it.
TEST(SaleQueueFile, ASaleWithAByteZeroedIsKeptToldAndNotWrittenOver) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Machine machine{.cloudDir = QDir(root.path()).filePath(QStringLiteral("cloud")), .root = root.path()};

    QString file;
    {
        TerminalProcess till(machine, 1);
        file = till.ask(QStringLiteral("queue cashier-1"));
        till.ask(QStringLiteral("sell TW-1 A-250307-K7Q"));
        till.ask(QStringLiteral("sell TW-2 A-250307-M2P"));
    }
    QFile queue(file);
    ASSERT_TRUE(queue.open(QIODevice::ReadWrite)) << file.toStdString();
    QByteArray bytes = queue.readAll();
    const qsizetype last = bytes.lastIndexOf("Walk-in Customer");
    ASSERT_GT(last, bytes.indexOf("Walk-in Customer")) << "two sales, the second one last";
    bytes[last + 7] = '\0';
    ASSERT_TRUE(queue.seek(0));
    ASSERT_EQ(queue.write(bytes), bytes.size());
    queue.close();

    {
        TerminalProcess till(machine, 1);
        EXPECT_EQ(till.ask(QStringLiteral("queue cashier-1")), file);
        EXPECT_EQ(till.ask(QStringLiteral("notices")),
                  QStringLiteral("1 queued sale was damaged and is kept for review (receipt A-250307-M2P)."));
        EXPECT_EQ(till.ask(QStringLiteral("queued")), QStringLiteral("TW-1 TW-2*"));
        till.ask(QStringLiteral("sell TW-3 A-250307-R4D"));
    }
    TerminalProcess till(machine, 1);
    till.ask(QStringLiteral("queue cashier-1"));
    EXPECT_EQ(till.ask(QStringLiteral("queued")), QStringLiteral("TW-1 TW-2* TW-3"));
    // The notice lasts until it is read.
    EXPECT_EQ(till.ask(QStringLiteral("notices")),
              QStringLiteral("1 queued sale was damaged and is kept for review (receipt A-250307-M2P)."));
}

// The terminal's third sale, a record of several pages, was being written
// when the power went: its append never returned, and its middle page never
// reached the disk while the pages around it did. That sale was never
// acknowledged: the next start drops it without a word, and the next sale is
// written where it began.
TEST(SaleQueueFile, AnAppendWhosePageNeverReachedTheDiskIsDroppedQuietly) {
    constexpr qsizetype kPage = 4096;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Machine machine{.cloudDir = QDir(root.path()).filePath(QStringLiteral("cloud")), .root = root.path()};

    QString file;
    const QString longReference = QStringLiteral("A-").append(QString(3 * kPage, u'R'));
    {
        TerminalProcess till(machine, 1);
        file = till.ask(QStringLiteral("queue cashier-1"));
        till.ask(QStringLiteral("sell TW-1 A-250307-K7Q"));
        till.ask(QStringLiteral("sell TW-2 A-250307-M2P"));
        till.ask(QStringLiteral("sell TW-3 ") + longReference);
    }
    QFile queue(file);
    ASSERT_TRUE(queue.open(QIODevice::ReadWrite)) << file.toStdString();
    QByteArray bytes = queue.readAll();
    const qsizetype begin = bytes.lastIndexOf("\nP ", bytes.indexOf("\"TW-3\"")) + 1;
    const qsizetype middle = (begin / kPage + 2) * kPage;
    ASSERT_LT(middle + kPage, bytes.indexOf('\0', begin)) << "the record spans the page after it";
    for (qsizetype i = middle; i < middle + kPage; ++i) bytes[i] = '\0';
    ASSERT_TRUE(queue.seek(0));
    ASSERT_EQ(queue.write(bytes), bytes.size());
    queue.close();

    {
        TerminalProcess till(machine, 1);
        EXPECT_EQ(till.ask(QStringLiteral("queue cashier-1")), file);
        EXPECT_EQ(till.ask(QStringLiteral("queued")), QStringLiteral("TW-1 TW-2"));
        EXPECT_EQ(till.ask(QStringLiteral("notices")), QString());
        till.ask(QStringLiteral("sell TW-4 A-250307-R4D"));
    }
    TerminalProcess till(machine, 1);
    till.ask(QStringLiteral("queue cashier-1"));
    EXPECT_EQ(till.ask(QStringLiteral("queued")), QStringLiteral("TW-1 TW-2 TW-4"));
    EXPECT_EQ(till.ask(QStringLiteral("notices")), QString());
}

}  // namespace
}  // namespace system_testing
