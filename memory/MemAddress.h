#pragma once

#include <QString>

class AddressTransTable;

// The address of one parameter: memory area, template, item and sub-field,
// -1 meaning unset, plus the name table it is resolved with (not owned).
//
//   area      0 or more: a memory area. Negative: an editor flag. Both
//             are named by Area below.
//   template  0..49 a template; 51 the area's bankAvailableFlag;
//             52 the area's currentTemplateNumber.
//   item      0..11 a knob (A1, B1, C1, D1, A2, ..., D3); 13 the template
//             name; 14 controlType; 15 zpxiName (the instrument name).
//   sub-field for knob items: 0 displayName, 1 ccNumber, 2 displayFormat,
//             3 remoteNumber.
class MemAddress {
public:
    // Every value of the area component with a meaning. The numbers are
    // those of the bank file, the clipboard documents and the start-up
    // order: never renumber them.
    enum Area {
        // The memory areas. The edit buffer: the templates being edited, the
        // keyboard's edit buffer; the stored templates: the keyboard's
        // template memory.
        EditArea = 0,
        StoredArea = 1,
        // The stored and edit-buffer templates of the last bulk receive.
        ReceivedStoredArea = 2,
        ReceivedEditArea = 3,
        // An imported bank file, and the library page's working copy.
        ImportArea = 4,
        LibraryArea = 5,
        // Backups of the load target and the edit buffer, taken before a
        // bank file is loaded.
        LoadTargetBackupArea = 6,
        EditBufferBackupArea = 7,
        // The factory bank; its template 49 gives the default template.
        FactoryBankArea = 8,
        // Editor flags (template, item and sub-field unset).
        OnlineFlag = -2,
        FileEditFlag = -3,
        FileName = -4,
        LibraryEditFlag = -5,
        BankEditFlag = -6,
    };
    // The store creates the areas below LoadTargetBackupArea; the main window
    // appends the others at start-up.
    static constexpr int AreaCount = FactoryBankArea + 1;
    // Per-area parameters (template component).
    enum AreaParameter { BankAvailableFlag = 51, CurrentTemplateNumber = 52 };
    // Template items (item component).
    enum Item { TemplateName = 13, ControlType = 14, ZpxiName = 15 };
    // Knob sub-fields.
    enum SubField { DisplayName = 0, CcNumber = 1, DisplayFormat = 2, RemoteNumber = 3 };

    static constexpr int TemplateCount = 50;
    static constexpr int KnobCount = 12;

    MemAddress(int area = -1, int templ = -1, int item = -1, int subField = -1)
        : m_area(area)
        , m_template(templ)
        , m_item(item)
        , m_subField(subField)
    {
    }
    // All four components unset, resolved with the given table.
    explicit MemAddress(const AddressTransTable* table) : m_table(table) {}

    void setTable(const AddressTransTable* table) { m_table = table; }
    const AddressTransTable* table() const { return m_table; }

    // Sets each component whose argument is not -1; the others stay.
    void set(int area, int templ, int item, int subField);

    int area() const { return m_area; }
    int templ() const { return m_template; }
    int item() const { return m_item; }
    int subField() const { return m_subField; }
    // Component 0 (area), 1 (template), 2 (item) or 3 (sub-field); -1 otherwise.
    int component(int index) const;

    // The four components are equal; the table is not compared. -1 matches
    // only -1: there are no wildcards.
    bool operator==(const MemAddress& other) const
    {
        return m_area == other.m_area && m_template == other.m_template && m_item == other.m_item
            && m_subField == other.m_subField;
    }
    bool operator!=(const MemAddress& other) const { return !(*this == other); }

    // The number of a name in the table; -1 without a table or for an unknown name.
    int lookup(const QString& name) const;
    int lookup(const char* name) const;

    // Binds the address to one named parameter. Area, template and item are
    // stored where their argument is not -1; then the name decides:
    //   "fileName", "isOnline", "bankEditFlag", "fileEditFlag",
    //   "libraryEditFlag"                     -> (number, -1, -1, -1)
    //   "templateName", "controlType", "zpxiName" -> item = number, sub-field -1
    //   "bankAvailableFlag", "currentTemplateNumber" -> template = number,
    //                                             item and sub-field -1
    //   any other name                         -> sub-field = number (-1 when unknown)
    // A null name stops after storing the arguments.
    void setByName(int area, int templ, int item, const QString& name);
    void setByName(int area, int templ, int item, const char* name);

    // Binds the address to a knob parameter by a path such as
    // "knobA1/ccNumber". Area, template and sub-field are stored where their
    // argument is not -1; then item = number of the first path part and
    // sub-field = number of the last (a one-part path sets both from that
    // part; a path with no part sets both to -1). Empty parts are dropped.
    // A null path stops after storing the arguments.
    void setByPath(int area, int templ, const QString& path, int subField);
    void setByPath(int area, int templ, const char* path, int subField);

    // Tests of the components alone.
    bool isArea(int n) const { return m_area == n; }
    bool isTemplate(int n) const { return m_template == n; }
    bool isItem(int n) const { return m_item == n; }
    bool isMemoryArea() const { return m_area >= 0; }
    bool isEditArea() const { return m_area == EditArea; }
    bool isEditOrStoredArea() const { return isEditOrStoredArea(m_area); }
    static bool isEditOrStoredArea(int area) { return area == EditArea || area == StoredArea; }
    bool isOnlineFlag() const { return m_area == OnlineFlag; }
    bool isFileEditFlag() const { return m_area == FileEditFlag; }
    bool isFileName() const { return m_area == FileName; }
    bool isLibraryEditFlag() const { return m_area == LibraryEditFlag; }
    bool isBankEditFlag() const { return m_area == BankEditFlag; }
    bool isBankAvailableFlag() const { return m_template == BankAvailableFlag; }
    bool isCurrentTemplateNumber() const { return m_template == CurrentTemplateNumber; }
    bool hasTemplateIndex() const { return m_template >= 0 && m_template < TemplateCount; }
    bool hasKnobIndex() const { return m_item >= 0 && m_item < KnobCount; }
    bool isTemplateName() const { return m_item == TemplateName; }
    bool isControlType() const { return m_item == ControlType; }
    bool isZpxiName() const { return m_item == ZpxiName; }
    // The sub-field tests do not look at the item; combine them with hasKnobIndex.
    bool isDisplayName() const { return m_subField == DisplayName; }
    bool isCcNumber() const { return m_subField == CcNumber; }
    bool isDisplayFormat() const { return m_subField == DisplayFormat; }
    bool isRemoteNumber() const { return m_subField == RemoteNumber; }
    bool isTextParameter() const;
    bool isIntParameter() const;
    // A parameter that exists only in the editor and is never sent.
    bool isLocalParameter() const;

private:
    int m_area = -1;
    int m_template = -1;
    int m_item = -1;
    int m_subField = -1;
    const AddressTransTable* m_table = nullptr;
};
