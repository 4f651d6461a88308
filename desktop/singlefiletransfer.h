#pragma once

// The metadata of many images in one file, and back: the XML, CSV and
// spreadsheet single files of the main window's export and import commands.
// Nothing here touches a window: the window hands in the rows of its file
// list and the settings, and hears of the run through a sink.

#include "editing/settingsrecords.h"
#include "metadata/files/imicappedtextlist.h"
#include "metadata/files/imiresult.h"
#include "metadata/registry/tagid.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class IDbDatabase;

namespace ZAVEzi {

class CImiImage;
class CImiMetadata;

//! What a single-file transfer tells the window that runs it, on the
//! caller's thread, in run order. Every run that begins also ends.
class CSingleFileTransferSink {
public:
    virtual ~CSingleFileTransferSink() = default;
    //! A run starts over count images (exports) or records (imports);
    //! operation is 10, 12 or 14 for the XML, spreadsheet and CSV exports and
    //! 15 for every import.
    virtual void BatchBegin(int count, int operation) = 0;
    //! The run ends with its result (0, or the failure that ended it) and
    //! the import lines whose values could not be set (imports only): the
    //! first ones, and how many more.
    virtual void BatchEnd(ImiResult result, int operation, const CImiCappedTextList& notAvailable) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    //! Appends text (line breaks included) to the run's log.
    virtual void AppendLog(const std::string& text) = 0;
    virtual void StepProgress() = 0;
    //! A selected image of an export could not be read (its line is logged):
    //! the export holds no record of it.
    virtual void FileUnreadable() {}
    //! The import file cannot be used, for the reason given (the run then
    //! ends with its failure).
    virtual void ImportFileRefused(const std::string& reason) { (void)reason; }
    //! The export's file cannot be written, for the reason given (the run
    //! then ends with its failure): what batch mode says of the same path.
    virtual void ExportFileRefused(const std::string& reason) { (void)reason; }
    //! An import record's file is not listed or cannot be opened (its lines
    //! are logged): nothing of the record is applied.
    virtual void RecordUnusable() {}
    //! An import record could not be applied to its file (its lines are
    //! logged); the file is left as it was.
    virtual void RecordFailed() {}
    //! A listed row's file was rewritten; block is what it now holds.
    virtual void RowReplaced(int row, const CImiMetadata& block) = 0;
};

//! One name (tag path or column name) and value read from an import file,
//! with the text that stands for it in the "not available" list.
struct SingleFileLine {
    std::string name;
    std::string value;
    std::string text() const { return name + "," + value; }
};

//! The single-file runs.
enum class SingleFileJob { ExportXml, ExportCsv, ExportExcel, ImportXml, ImportCsv, ImportExcel };

//! Runs the single-file exports and imports over the rows of a file list,
//! whole (ExportSingleXml, ..., Run) or a step at a time (Begin, Step, End),
//! so that a worker can walk the steps, stop between them and leave the
//! window's events flowing. Every call is made on the one thread that owns
//! the object (the metadata objects it holds never leave it).
class CSingleFileTransfer {
public:
    //! listedPaths: the full path of every row of the file list, in row
    //! order; selectedRows: the selected rows (indexes into listedPaths) in
    //! list order. The sink must outlive the object.
    CSingleFileTransfer(CSingleFileTransferSink& sink, std::vector<std::string> listedPaths,
                        std::vector<int> selectedRows);

    ~CSingleFileTransfer();
    CSingleFileTransfer(const CSingleFileTransfer&) = delete;
    CSingleFileTransfer& operator=(const CSingleFileTransfer&) = delete;

    //! The export template and the settings (ExcelColumnsLayout,
    //! MoveToRecycleBin) to use.
    void SetExportTemplate(const ExportTemplate& exportTemplate) { template_ = exportTemplate; }
    void SetSettings(const Settings& settings) { settings_ = settings; }

    // Exports: every selected image that can be read, in list order, as one
    // record each. The XML and CSV files are written as the records come,
    // into a temporary file beside the target (memory does not grow with
    // the number of images), the workbook is filled a record at a time; the
    // file is put in place by a rename at the end, so a failed export leaves
    // any previous file as it was. Each returns the run's result: 0, or the
    // failure of writing the file (E_IMI_CANNOT_OPEN, E_IMI_WRITE_FAILED,
    // E_IMI_FILE_IN_USE, ...).

    //! The root "Export" with FileInfo, ExifInfo and IptcInfo per image.
    ImiResult ExportSingleXml(const std::string& path) { return Run(SingleFileJob::ExportXml, path); }
    //! The lines of every image's groups, each record closed by an empty line.
    ImiResult ExportSingleCsv(const std::string& path) { return Run(SingleFileJob::ExportCsv, path); }
    //! The worksheet "Tagsmith": the columns layout (FilePath first, then one
    //! column per template tag) when ExcelColumnsLayout and the template's
    //! use flag are set, else the rows layout with an empty row after each
    //! image.
    ImiResult ExportSingleExcel(const std::string& path) { return Run(SingleFileJob::ExportExcel, path); }

    // Imports: the file's records, each keyed by its FilePath line, are
    // applied to the listed rows of the same path; each such image is
    // rewritten through the replace scheme. The XML and CSV files are read
    // through once to count their records and refuse a file that is not the
    // form before any image is changed, then again a record at a time, so
    // memory is bounded by one record (ImiFormRecordLimit), not by the file;
    // a record of more values than one import sets (ImiImportMaxValues)
    // fails with E_IMI_TOO_LARGE. A record whose path is not
    // listed is logged as not found and nothing of it is opened; a listed
    // path that is no regular file or no image is logged as not opened.
    // Each returns the run's result: that of the last record applied (0
    // without one), or E_IMI_CANNOT_OPEN / E_IMI_BAD_FORMAT /
    // E_IMI_FILE_IN_USE when the import file cannot be read, which also ends
    // the run.

    ImiResult ImportSingleXml(const std::string& path) { return Run(SingleFileJob::ImportXml, path); }
    ImiResult ImportSingleCsv(const std::string& path) { return Run(SingleFileJob::ImportCsv, path); }
    //! A columns-layout sheet is keyed by column names; a rows-layout sheet
    //! (two columns) by tag paths.
    ImiResult ImportSingleExcel(const std::string& path) { return Run(SingleFileJob::ImportExcel, path); }

    // A run a step at a time.

    //! Begins a run over the file at path: reports its begin, reads an
    //! import file through or makes the file of an export, and returns the
    //! number of steps: the selected images (exports) or the records
    //! (imports). A file that cannot be used gives none; End reports why.
    int Begin(SingleFileJob job, const std::string& path);
    //! One step: the record of one selected image written (exports), or one
    //! record applied to its image (imports; the steps of an import come in
    //! order, each taking the file's next record). A failure answer ends
    //! the run (an export's record that cannot be written); an import's
    //! record that fails is logged and counted, and the run goes on. An
    //! import file found changed since Begin (no longer the form) is
    //! refused from there: its record and the ones after it are not applied.
    ImiResult Step(int step);
    //! Ends the run begun: walkResult is the walk's (0, a step's failure, or
    //! E_BATCH_CANCELLED when the run was stopped before a step). An export
    //! writes its file only after every step went through: a stopped or
    //! failed export leaves any file at its path as it was. Reports the end
    //! and returns the run's result.
    ImiResult End(ImiResult walkResult);
    //! Begin, every step until a failure, End.
    ImiResult Run(SingleFileJob job, const std::string& path);
    //! The operation code the run reports: 10, 12 or 14 for the XML,
    //! spreadsheet and CSV exports, 15 for every import.
    static int OperationOf(SingleFileJob job);

    // The steps, for the tests.

    //! The lines of an XML single file: every Properties element of the
    //! FileInfo, ExifInfo and IptcInfo groups that has a tag and a value
    //! (CImiXmlFormLines). 0, or the file's failure
    //! (E_IMI_BAD_FORMAT for a file that is not the XML form, whatever its
    //! root element), with problem (when given) saying why.
    static ImiResult ReadSingleXmlLines(const std::string& path, std::vector<SingleFileLine>& lines,
                                        std::string* problem = nullptr);
    static ImiResult ReadSingleCsvLines(const std::string& path, std::vector<SingleFileLine>& lines);
    //! columnNames: the names are column names (columns layout), else tag paths.
    static ImiResult ReadSingleSheetLines(const std::string& path, std::vector<SingleFileLine>& lines,
                                          bool& columnNames);
    //! Full path of every listed row -> its row; the first of equal paths.
    std::map<std::string, int> BuildPathIndex() const;

private:
    struct Record;
    struct ExcelColumn;
    struct RunState;
    //! Writes the record of one selected image that can be read into the run.
    ImiResult exportStep(int step);
    ImiResult writeRecord(CImiMetadata& block);
    //! Logs the images of the steps recorded as done, when the file holding
    //! them was written.
    void logRecorded(const std::vector<bool>& recorded, ImiResult written);
    //! Reads the import file through once: its records are counted, and a
    //! file that is not the form is refused.
    void beginImport();
    //! What a line that starts a record contains: the FilePath tag's path,
    //! or its column name.
    std::string importKey() const;
    void importStep(int step);
    void openRecord(const std::string& path, const std::map<std::string, int>& index, Record& record);
    void setRecordValue(const SingleFileLine& line, bool columnNames, Record& record);
    ImiResult ApplyImportedRecord(Record& record);
    std::vector<ExcelColumn> excelColumns() const;
    ImiResult writeColumnsRow(IDbDatabase& database, const CImiMetadata& block,
                              const std::vector<ExcelColumn>& columns, bool first);

    CSingleFileTransferSink& sink_;
    std::vector<std::string> listedPaths_;
    std::vector<int> selectedRows_;
    ExportTemplate template_;
    Settings settings_;
    CImiCappedTextList notAvailable_;
    std::unique_ptr<RunState> run_; //!< the run begun, until its end
};

} // namespace ZAVEzi
