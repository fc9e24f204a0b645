#include "SpreadsheetExport.h"
#include "controls/DBGrid.h"
#include "controls/LongWork.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/FileModes.h"
#include "data/Progress.h"
#include "data/Query.h"
#include "data/TemporaryFiles.h"
#include "data/Text.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <xlsxwriter.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <clocale>
#include <locale.h>
#include <cstring>
#include <deque>
#include <optional>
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
// of the librarian's locale would break the file. The C numbers are this
// thread's only (a workbook may be written in a thread of its own).
class CNumbers {
public:
    CNumbers() : c_(newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr)))
    {
        if (c_) saved_ = uselocale(c_);
    }
    ~CNumbers()
    {
        if (!c_) return;
        uselocale(saved_);
        freelocale(c_);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t c_;
    locale_t saved_ = LC_GLOBAL_LOCALE;
};

QString reason(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Why a file of folder could not be written, from the system's error number;
// empty when the number says nothing plain.
QString folderTrouble(int err, const QString& folder)
{
    switch (err) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("нет места на диске в папке «%1»").arg(native(folder));
    case EACCES:
    case EPERM: return QStringLiteral("нет прав на запись в папку «%1»").arg(native(folder));
    case EROFS: return QStringLiteral("диск с папкой «%1» открыт только для чтения").arg(native(folder));
    case EIO: return QStringLiteral("ошибка ввода-вывода на диске с папкой «%1»").arg(native(folder));
    case 0: return {};
    default:
        return QStringLiteral("ошибка записи в папку «%1» (%2)")
            .arg(native(folder), QString::fromLocal8Bit(std::strerror(err)));
    }
}

// A text as a cell keeps it: the control characters a spreadsheet cannot
// hold (all but tab and line feed; U+FFFE and U+FFFF) are dropped, where
// the library would write them as "_x0001_" escapes.
QString sheetText(QString text)
{
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF;
    });
    return text;
}

// Width of a column fitted to its longest text, in characters as the
// spreadsheet counts them (the longest Excel allows is 255).
double fittedWidth(qsizetype longest) { return std::min<double>(255, double(longest) + 2); }

// One value of the block as the sheet keeps it, with the text the librarian
// sees in the window (the column widths follow that text).
struct Cell {
    enum Kind { Blank, Text, Number, Date } kind = Blank;
    QString shown;
    double number = 0;
    QDate date;
};

// The sheet holds dates from 1900 to 9999; whole numbers are exact up to 2^53.
bool sheetDate(const QDate& d) { return d.isValid() && d.year() >= 1900 && d.year() <= 9999; }
bool exactNumber(qlonglong v) { return v >= -(qlonglong(1) << 53) && v <= (qlonglong(1) << 53); }

// A value of a field in the type of its column: numbers and dates as such,
// the issue date (kept as text dd.MM.yyyy) as the date it reads as, and any
// value that is none of these as its text, digits included.
Cell cellOf(ColumnType type, const QString& field, const QVariant& v)
{
    Cell c;
    c.kind = Cell::Text;
    c.shown = sheetText(Text::display(v));
    if (v.isNull() || c.shown.isEmpty()) c.kind = Cell::Blank;
    else if (type == ColumnType::Date || field.compare(QLatin1String("data_vid"), Qt::CaseInsensitive) == 0) {
        c.date = v.typeId() == QMetaType::QDate
                     ? v.toDate()
                     : QDate::fromString(Text::trimBlanks(c.shown), QStringLiteral("dd.MM.yyyy"));
        if (sheetDate(c.date)) c.kind = Cell::Date;
    } else if (type == ColumnType::Integer) {
        bool whole = false;
        const qlonglong n = v.toLongLong(&whole);
        if (whole && exactNumber(n)) c.kind = Cell::Number, c.number = double(n);
    } else if (v.typeId() == QMetaType::Double) {  // a real the engine computed
        c.kind = Cell::Number, c.number = v.toDouble();
    }
    return c;
}

// A value the grid computes, in its own type: a number, a date or a text.
Cell cellOf(const QVariant& v)
{
    Cell c;
    c.shown = sheetText(Text::display(v));
    if (v.isNull() || c.shown.isEmpty()) return c;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: c.kind = Cell::Number, c.number = v.toDouble(); break;
    case QMetaType::QDate:
        c.kind = sheetDate(v.toDate()) ? Cell::Date : Cell::Text;
        c.date = v.toDate();
        break;
    default: c.kind = Cell::Text;
    }
    return c;
}

// A workbook being written: its scratch files where the program's go (so a
// failure there names the right folder), its formats, a cell written by its
// kind, and the closing that writes the file and words any failure, naming
// the workbook (its file name where the reason names the folder).
class Book {
public:
    // streaming: each row goes to the scratch file as it is written, so a
    // long list is not held in memory and the closing only packs the file
    // (rows in order, texts kept in their cells).
    Book(const QByteArray& file, const QString& folder, const QString& path, bool streaming = false)
        : folder_(folder), path_(path), scratchName_(QFile::encodeName(scratch_))
    {
        lxw_workbook_options options = {};
        options.tmpdir = scratchName_.data();
        options.constant_memory = streaming ? LXW_TRUE : LXW_FALSE;
        book = workbook_new_opt(file.constData(), &options);
        if (!book) throw failed(QStringLiteral("недостаточно памяти"));
        big = workbook_add_format(book);
        format_set_font_size(big, 14);
        cell = workbook_add_format(book);
        format_set_border(cell, LXW_BORDER_THIN);
        dateCell = workbook_add_format(book);
        format_set_border(dateCell, LXW_BORDER_THIN);
        format_set_num_format(dateCell, "dd.mm.yyyy");
    }

    AppError failed(const QString& why, bool inFolder = false) const
    {
        return AppError(QStringLiteral("Не удалось записать книгу «%1»: %2")
                            .arg(inFolder ? QFileInfo(path_).fileName() : native(path_), why));
    }

    lxw_error write(lxw_worksheet* sheet, lxw_row_t r, lxw_col_t k, const Cell& c) const
    {
        switch (c.kind) {
        case Cell::Blank: return worksheet_write_blank(sheet, r, k, cell);
        case Cell::Text: return worksheet_write_string(sheet, r, k, c.shown.toUtf8().constData(), cell);
        case Cell::Number: return worksheet_write_number(sheet, r, k, c.number, cell);
        case Cell::Date: {
            lxw_datetime d = {c.date.year(), c.date.month(), c.date.day(), 0, 0, 0};
            return worksheet_write_datetime(sheet, r, k, &d, dateCell);
        }
        }
        return LXW_NO_ERROR;
    }

    // Writes the file and frees the book; throws AppError when the writing
    // (error) or the laying out (why) failed, or the file cannot be written.
    void close(lxw_error error, QString why)
    {
        if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
            why = QStringLiteral("текст ячейки длиннее 32767 знаков");
        else if (error != LXW_NO_ERROR && why.isEmpty())
            why = reason(error);
        errno = 0;
        const lxw_error closed = workbook_close(book);
        book = nullptr;
        const int err = errno;
        if (!why.isEmpty()) throw failed(why);
        // Writing the file fails in the folder (a full disk, no right to write):
        // the system's error number says which.
        QString trouble;
        switch (closed) {
        case LXW_NO_ERROR: return;
        case LXW_ERROR_CREATING_XLSX_FILE:
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE: trouble = folderTrouble(err, folder_); break;
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE: trouble = folderTrouble(err, scratch_); break;
        default: break;
        }
        throw trouble.isEmpty() ? failed(reason(closed)) : failed(trouble, true);
    }

    lxw_workbook* book = nullptr;
    lxw_format* big = nullptr;
    lxw_format* cell = nullptr;
    lxw_format* dateCell = nullptr;

private:
    QString folder_, path_;
    QString scratch_ = QDir::tempPath();
    QByteArray scratchName_;
};

// Writes the workbook to file, a scratch name in folder for the workbook
// path; throws AppError naming the workbook on failure. The count rows are
// made by rowAt one at a time as they are written, so that a long list is
// never held twice. The rows are progress's steps, checked for a stop.
void writeWorkbook(const QByteArray& file, const QString& folder, const QString& path, const QString& sheetName,
                   const QString& title, const QStringList& titles, int count,
                   const std::function<void(int row, std::vector<Cell>& cells)>& rowAt, Work::Progress* progress)
{
    CNumbers cNumbers;
    Book b(file, folder, path, true);
    lxw_error error = LXW_NO_ERROR;
    QString why;
    lxw_worksheet* sheet = workbook_add_worksheet(b.book, sheetName.toUtf8().constData());
    if (!sheet) why = QStringLiteral("недопустимое имя листа «%1»").arg(sheetName);
    const auto ok = [&] { return error == LXW_NO_ERROR && why.isEmpty(); };
    const auto put = [&](int row, int col, const Cell& c) {
        if (ok()) error = b.write(sheet, lxw_row_t(row), lxw_col_t(col), c);
    };
    if (sheet) {
        // Rows and columns from 0 here: row 0 is row 1 of the sheet, column 1 is B.
        worksheet_set_row(sheet, 0, 18.75, b.big);
        if (ok()) error = worksheet_write_string(sheet, 0, 1, sheetText(title).toUtf8().constData(), b.big);
        const int fields = int(titles.size());
        std::vector<qsizetype> longest(static_cast<size_t>(fields));
        for (int j = 0; j < fields; ++j) {
            put(2, j + 1, Cell{Cell::Text, sheetText(titles[j]), 0, {}});
            longest[size_t(j)] = titles[j].size();
        }
        std::vector<Cell> cells;
        Work::begin(progress, QStringLiteral("Запись списка в книгу «%1»").arg(sheetName), count,
                    QStringLiteral("строк"));
        for (int i = 0; i < count && ok(); ++i) {
            if (i % 256 == 0) {
                Work::check(progress);
                if (progress) progress->setDone(i);
            }
            cells.clear();
            rowAt(i, cells);
            for (int j = 0; j < fields; ++j) {
                put(i + 3, j + 1, cells[size_t(j)]);
                longest[size_t(j)] = std::max(longest[size_t(j)], cells[size_t(j)].shown.size());
            }
        }
        // Column j (from 1) of the sheet holds field j-1; column A is empty
        // and the last block column keeps the standard width.
        for (int col = 3; col <= fields; ++col)
            worksheet_set_column(sheet, lxw_col_t(col - 1), lxw_col_t(col - 1), fittedWidth(longest[size_t(col - 2)]),
                                 nullptr);
        if (fields >= 1) worksheet_set_column(sheet, 1, 1, 16, nullptr);
    }
    Work::begin(progress, QStringLiteral("Сохранение файла книги «%1»").arg(sheetName), 0);
    b.close(error, why);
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

namespace {

// Saves a workbook that write() writes (to file; folder and path name it in
// its failures) into the documents folder under a free name of its own,
// through a temporary file renamed when whole, with mode (that of the
// library the rows come from: FileModes.h). Returns the path. Stopped
// (progress), nothing is left.
QString saveWorkbook(const QString& name, mode_t mode,
                     const std::function<void(const QByteArray& file, const QString& folder, const QString& path)>& write,
                     const Work::Progress* progress = nullptr)
{
    using namespace SpreadsheetExport;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw AppError(QStringLiteral("Не удалось записать книгу «%1»: нет папки документов «%2»")
                           .arg(name, QDir::toNativeSeparators(folder)));

    // Written under a temporary name beside its place, locked while it is
    // written (TemporaryFiles.h: a start of the program sweeps away only
    // such files nobody writes), and given its name only when whole; a name
    // already taken is never written over. A failure removes it.
    QString path = freeName(folder, name);
    TemporaryFiles::Writing temporary(QDir(folder).filePath(QStringLiteral(".foliarii-XXXXXX.xlsx")), mode);
    if (!temporary.isOpen()) {
        const QString why = folderTrouble(temporary.error(), folder);
        throw AppError(why.isEmpty() ? QStringLiteral("Не удалось записать книгу в папку «%1»: %2")
                                           .arg(QDir::toNativeSeparators(folder), temporary.errorString())
                                     : QStringLiteral("Не удалось записать книгу «%1»: %2")
                                           .arg(QFileInfo(path).fileName(), why));
    }
    write(QFile::encodeName(temporary.fileName()), folder, path);
    Work::check(progress);  // stopped while the file was packed: it goes
    for (int attempt = 0; !temporary.moveTo(path, false); ++attempt) {
        if (temporary.error() != EEXIST || attempt > 100)
            throw AppError(QStringLiteral("Не удалось записать книгу «%1»").arg(QDir::toNativeSeparators(path)));
        path = freeName(folder, name);  // taken meanwhile by another copy
    }
    return path;
}

// Opens a saved workbook with the desktop's program for it; one that no
// program opens is named in a box.
void openWorkbook(const QString& path)
{
    using namespace SpreadsheetExport;
    const bool opened = opener() ? opener()(path) : openWithDesktop(path);
    if (!opened)
        Msg::show({Msg::Icon::Warning, Msg::AppTitle,
                   QStringLiteral("Книга сохранена в файл «%1», но на компьютере нет программы, которая открывает "
                                  "электронные таблицы (.xlsx). Откройте этот файл программой для таблиц, "
                                  "например LibreOffice Calc.")
                       .arg(QDir::toNativeSeparators(path)),
                   {Msg::Button::Ok}});
}

// The rows of a list, read a slice at a time on the window's thread (where
// the list lives) for a workbook written in a thread of its own.
class Slices {
public:
    using Read = std::function<void(int row, std::vector<SpreadsheetExport::Cell>& cells)>;
    Slices(int count, Read read) : count_(count), read_(std::move(read)) {}

    void rowAt(int row, std::vector<SpreadsheetExport::Cell>& cells)
    {
        if (row < from_ || row >= from_ + int(rows_.size())) {
            from_ = row;
            const int to = std::min(count_, row + Rows);
            rows_.assign(size_t(to - row), {});
            LongWork::onWindowThread([&] {
                for (int i = row; i < to; ++i) read_(i, rows_[size_t(i - row)]);
            });
        }
        cells = std::move(rows_[size_t(row - from_)]);
    }

private:
    static constexpr int Rows = 2000;  // some milliseconds of the window's thread
    int count_;
    Read read_;
    int from_ = 0;
    std::vector<std::vector<SpreadsheetExport::Cell>> rows_;
};

} // namespace

void ExportToSpreadsheet(Query& query, const DBGrid& grid, const QString& sheetName, const QString& title)
{
    using namespace SpreadsheetExport;

    // The rows and titles first: a query that fails leaves nothing behind.
    query.Open();
    const int n = query.RecordCount();
    // The query's fields the grid has a column for, in the query's order (a
    // search that selects every column of the table brings fields the grid
    // leaves out: they are not the list's); the grid's computed columns
    // follow them.
    const QList<GridColumn>& columns = grid.gridModel()->columns();
    QList<int> fields;
    for (int j = 0; j < query.FieldCount(); ++j) {
        const bool listed = columns.isEmpty() || std::any_of(columns.begin(), columns.end(), [&](const GridColumn& c) {
                                return !c.value && c.field.compare(query.FieldName(j), Qt::CaseInsensitive) == 0;
                            });
        if (listed) fields << j;
    }
    QList<GridColumn> computed;
    for (const GridColumn& c : columns)
        if (c.value) computed << c;
    if (n > 0) query.First();  // a pending change of the current row is written first
    QStringList titles;
    for (int j : fields) titles << grid.gridModel()->titleOf(query.FieldName(j));
    for (const GridColumn& c : computed) titles << (c.title.isEmpty() ? c.field : c.title);

    // The workbook is written in a thread of its own under the bar; the
    // rows, already read, are made into cells a slice at a time on this
    // thread, where the list lives.
    const mode_t mode = query.connection() ? FileModes::copyModeOf(*query.connection()) : FileModes::OwnerOnly;
    const Slices::Read read = [&query, fields, computed](int i, std::vector<SpreadsheetExport::Cell>& cells) {
        for (int j : fields) cells.push_back(cellOf(query.FieldType(j), query.FieldName(j), query.Value(i, j)));
        for (const GridColumn& c : computed) cells.push_back(cellOf(c.value(query, i)));
    };
    const std::optional<QString> path = LongWork::compute(
        grid.window(), QStringLiteral("Перевод в Excel"),
        [sheetName, title, titles, n, mode, read](Work::Progress& progress) {
            Slices rows(n, read);
            return saveWorkbook(
                sheetName, mode,
                [&](const QByteArray& file, const QString& folder, const QString& named) {
                    writeWorkbook(file, folder, named, sheetName, title, titles, n,
                                  [&](int i, std::vector<SpreadsheetExport::Cell>& cells) { rows.rowAt(i, cells); }, &progress);
                },
                &progress);
        });
    if (!path) return;  // stopped: no file
    openWorkbook(*path);
    if (n > 0) query.MoveTo(n - 1);
}

namespace {

// The tables' workbook: a sheet per table laid out as the lists' sheet, and
// the spreadsheet's chart of the table beside it.
void writeTablesWorkbook(const QByteArray& file, const QString& folder, const QString& path,
                         const QList<SheetTable>& tables, Work::Progress* progress)
{
    using namespace SpreadsheetExport;
    CNumbers cNumbers;
    Book b(file, folder, path);
    lxw_workbook* book = b.book;

    lxw_error error = LXW_NO_ERROR;
    QString why;
    // The texts the library keeps pointers to until the book is closed.
    std::deque<QByteArray> kept;
    const auto text = [&](const QString& s) {
        kept.push_back(s.toUtf8());
        return kept.back().constData();
    };
    for (const SheetTable& t : tables) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, text(t.sheet));
        if (!sheet) {
            why = QStringLiteral("недопустимое имя листа «%1»").arg(t.sheet);
            break;
        }
        const auto ok = [&] { return error == LXW_NO_ERROR; };
        worksheet_set_row(sheet, 0, 18.75, b.big);
        if (ok()) error = worksheet_write_string(sheet, 0, 1, text(sheetText(t.title)), b.big);
        const auto fields = int(t.columns.size());
        std::vector<qsizetype> longest(size_t(fields), 0);
        for (int j = 0; j < fields && ok(); ++j) {
            error = worksheet_write_string(sheet, 2, lxw_col_t(j + 1), text(sheetText(t.columns[j])), b.cell);
            longest[size_t(j)] = t.columns[j].size();
        }
        for (qsizetype i = 0; i < t.rows.size() && ok(); ++i) {
            if (i % 1000 == 0) Work::check(progress);
            const auto r = lxw_row_t(i + 3);
            for (int j = 0; j < fields && ok(); ++j) {
                const Cell c = cellOf(j < t.rows[i].size() ? t.rows[i][j] : QVariant());
                const auto k = lxw_col_t(j + 1);
                longest[size_t(j)] = std::max(longest[size_t(j)], c.shown.size());
                error = b.write(sheet, r, k, c);
            }
        }
        for (int j = 0; j < fields; ++j)
            worksheet_set_column(sheet, lxw_col_t(j + 1), lxw_col_t(j + 1), fittedWidth(longest[size_t(j)]), nullptr);

        const qsizetype from = std::min<qsizetype>(t.chartFrom, t.rows.size());
        const qsizetype charted = t.chartRows < 0 ? t.rows.size() - from : std::min<qsizetype>(t.chartRows, t.rows.size() - from);
        if (t.chart == SheetTable::Chart::None || charted == 0 || !ok()) continue;
        const uint8_t kind = t.chart == SheetTable::Chart::Bar   ? LXW_CHART_BAR
                             : t.chart == SheetTable::Chart::Pie ? LXW_CHART_PIE
                                                                 : LXW_CHART_COLUMN;
        lxw_chart* chart = workbook_add_chart(book, kind);
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        const char* name = text(t.sheet);
        const auto first = lxw_row_t(3 + from), last = lxw_row_t(3 + from + charted - 1);
        chart_series_set_categories(series, name, first, lxw_col_t(t.categoryColumn + 1), last,
                                    lxw_col_t(t.categoryColumn + 1));
        chart_series_set_values(series, name, first, lxw_col_t(t.valueColumn + 1), last, lxw_col_t(t.valueColumn + 1));
        chart_series_set_name(series, text(t.columns.value(t.valueColumn)));
        chart_series_set_labels(series);
        chart_title_set_name(chart, text(t.title));
        if (t.chart != SheetTable::Chart::Pie) chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        lxw_chart_options place = {};
        place.x_scale = t.chart == SheetTable::Chart::Pie ? 1.2 : 1.6;
        place.y_scale = t.chart == SheetTable::Chart::Bar ? 1.8 : 1.4;
        error = worksheet_insert_chart_opt(sheet, 2, lxw_col_t(fields + 2), chart, &place);
        Work::advance(progress);
    }
    b.close(error, why);
}

} // namespace

std::optional<QString> ExportTablesToSpreadsheet(QWidget* window, const Connection& library, const QString& bookName,
                                                 const QList<SheetTable>& tables)
{
    const mode_t mode = FileModes::copyModeOf(library);
    const std::optional<QString> saved =
        LongWork::compute(window, QStringLiteral("Перевод в Excel"), [bookName, mode, tables](Work::Progress& progress) {
            progress.begin(QStringLiteral("Запись книги"), tables.size(), QStringLiteral("листов"));
            return saveWorkbook(
                bookName, mode,
                [&](const QByteArray& file, const QString& folder, const QString& path) {
                    writeTablesWorkbook(file, folder, path, tables, &progress);
                },
                &progress);
        });
    if (saved) openWorkbook(*saved);
    return saved;
}
