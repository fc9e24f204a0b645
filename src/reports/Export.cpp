#include "Export.h"
#include "controls/DBGrid.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <xlsxwriter.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace SpreadsheetExport {
namespace {

const QString XlsxType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");

Opener& opener()
{
    static Opener o;
    return o;
}

// xdg-open starts whether or not anything handles the type; where the
// desktop can be asked, a workbook nothing opens is told as such.
bool openWithDesktop(const QString& path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QProcess ask;
    ask.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), XlsxType});
    if (ask.waitForStarted(3000) && ask.waitForFinished(5000) && ask.exitStatus() == QProcess::NormalExit
        && ask.readAllStandardOutput().trimmed().isEmpty())
        return false;
#endif
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// libxlsxwriter prints widths and sizes with the C library: a decimal comma
// of the librarian's locale would break the file.
class CNumbers {
public:
    CNumbers() : saved_(std::setlocale(LC_NUMERIC, nullptr)) { std::setlocale(LC_NUMERIC, "C"); }
    ~CNumbers() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    std::string saved_;
};

QString reason(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

// Width of a column fitted to its longest text, in characters as the
// spreadsheet counts them (the longest Excel allows is 255).
double fittedWidth(qsizetype longest) { return std::min<double>(255, double(longest) + 2); }

// Writes the workbook to file; throws AppError naming shownName on failure.
void writeWorkbook(const QByteArray& file, const QString& shownName, const QString& sheetName, const QString& title,
                   const QStringList& titles, const std::vector<QStringList>& rows)
{
    const auto failed = [&](const QString& why) {
        return AppError(QStringLiteral("Не удалось записать книгу «%1»: %2").arg(shownName, why));
    };
    CNumbers cNumbers;
    lxw_workbook* book = workbook_new(file.constData());
    if (!book) throw failed(QStringLiteral("недостаточно памяти"));
    lxw_error error = LXW_NO_ERROR;
    QString why;
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.toUtf8().constData());
    if (!sheet) why = QStringLiteral("недопустимое имя листа «%1»").arg(sheetName);
    const auto put = [&](int row, int col, const QString& text, lxw_format* format) {
        if (error == LXW_NO_ERROR && why.isEmpty())
            error = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), text.toUtf8().constData(), format);
    };
    if (sheet) {
        lxw_format* big = workbook_add_format(book);
        format_set_font_size(big, 14);
        lxw_format* cell = workbook_add_format(book);
        format_set_border(cell, LXW_BORDER_THIN);

        // Rows and columns from 0 here: row 0 is row 1 of the sheet, column 1 is B.
        worksheet_set_row(sheet, 0, 18.75, big);
        put(0, 1, title, big);
        const int fields = int(titles.size());
        for (int j = 0; j < fields; ++j) put(2, j + 1, titles[j], cell);
        for (size_t i = 0; i < rows.size(); ++i)
            for (int j = 0; j < fields; ++j) put(int(i) + 3, j + 1, rows[i][j], cell);

        // Column j (from 1) of the sheet holds field j-1; column A is empty
        // and the last block column keeps the standard width.
        for (int col = 3; col <= fields; ++col) {
            qsizetype longest = titles[col - 2].size();
            for (const QStringList& r : rows) longest = std::max(longest, r[col - 2].size());
            worksheet_set_column(sheet, lxw_col_t(col - 1), lxw_col_t(col - 1), fittedWidth(longest), nullptr);
        }
        if (fields >= 1) worksheet_set_column(sheet, 1, 1, 16, nullptr);
    }
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        why = QStringLiteral("текст ячейки длиннее 32767 знаков");
    else if (error != LXW_NO_ERROR)
        why = reason(error);
    const lxw_error closed = workbook_close(book);  // writes the file and frees the book
    if (why.isEmpty() && closed != LXW_NO_ERROR) why = reason(closed);
    if (!why.isEmpty()) throw failed(why);
}

} // namespace

void setOpener(Opener o) { opener() = std::move(o); }

QString freeName(const QString& folder, const QString& sheetName)
{
    const QString stem = sheetName + u' ' + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    for (int n = 1;; ++n) {
        const QString name = QDir(folder).filePath(n == 1 ? stem + QStringLiteral(".xlsx")
                                                           : QStringLiteral("%1 (%2).xlsx").arg(stem).arg(n));
        if (!QFileInfo::exists(name)) return name;
    }
}

} // namespace SpreadsheetExport

void ExportToSpreadsheet(Query& query, const DBGrid& grid, const QString& sheetName, const QString& title)
{
    using namespace SpreadsheetExport;

    // The rows and titles first: a query that fails leaves nothing behind.
    query.Open();
    const int n = query.RecordCount();
    const int f = query.FieldCount();
    if (n > 0) query.First();  // a pending change of the current row is written first
    std::vector<QStringList> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        QStringList row;
        for (int j = 0; j < f; ++j) row << Text::display(query.Value(i, j));
        rows.push_back(row);
    }
    if (n > 0) query.MoveTo(n - 1);
    QStringList titles;
    for (int j = 0; j < f; ++j) titles << grid.gridModel()->titleOf(query.FieldName(j));

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw AppError(QStringLiteral("Не удалось записать книгу «%1»: нет папки документов «%2»")
                           .arg(sheetName, QDir::toNativeSeparators(folder)));

    // Written under a temporary name beside its place and given its name
    // only when whole; a name already taken is never written over.
    QString temporary;
    {
        QTemporaryFile reserve(QDir(folder).filePath(QStringLiteral(".foliarii-XXXXXX.xlsx")));
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw AppError(QStringLiteral("Не удалось записать книгу в папку «%1»: %2")
                               .arg(QDir::toNativeSeparators(folder), reserve.errorString()));
        temporary = reserve.fileName();
    }
    QString path = freeName(folder, sheetName);
    try {
        writeWorkbook(QFile::encodeName(temporary), QDir::toNativeSeparators(path), sheetName, title, titles, rows);
        for (int attempt = 0; !QFile::rename(temporary, path); ++attempt) {
            if (!QFileInfo::exists(path) || attempt > 100)
                throw AppError(QStringLiteral("Не удалось записать книгу «%1»").arg(QDir::toNativeSeparators(path)));
            path = freeName(folder, sheetName);  // taken meanwhile by another copy
        }
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }

    const bool opened = opener() ? opener()(path) : openWithDesktop(path);
    if (!opened)
        Msg::show({Msg::Icon::Warning, Msg::AppTitle,
                   QStringLiteral("Книга сохранена в файл «%1», но на компьютере нет программы, которая открывает "
                                  "электронные таблицы (.xlsx). Откройте этот файл программой для таблиц, "
                                  "например LibreOffice Calc.")
                       .arg(QDir::toNativeSeparators(path)),
                   {Msg::Button::Ok}});
}
