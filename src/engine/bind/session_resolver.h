// The resolver of expressions over a data session: fields of open work areas, work-area
// functions, settings; other names go to an outer resolver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/resolver.h"

namespace engine {
class Session;
class Table;
class WorkArea;
}  // namespace engine

namespace engine::bind {

class SessionResolver final : public expr::Resolver {
public:
    // DEFAULTAREA 0: the selected area now.
    SessionResolver(Session& session, int defaultArea, expr::Resolver* outer);

    Result<expr::Binding> bind(const expr::NameRef& name) override;
    Status read(std::uint32_t handle, std::span<Value> args, Value& out) override;
    Status write(std::uint32_t handle, const Value& value) override;
    Status areaFunction(expr::AreaFunction fn, std::span<Value> args, Value& out) override;
    const expr::Settings& settings() override;
    const expr::Settings& beginEvaluation() override;
    // The work area and the field index of HANDLE, a field bound to the table open there now;
    // false for any other handle.
    bool fieldOf(std::uint32_t handle, WorkArea*& area, int& index) const;

private:
    struct FieldRef {
        WorkArea* area = nullptr;
        const Table* table = nullptr;  // the table bound; another one in the area rebinds by name
        std::uint64_t serial = 0;      // of that table
        int index = -1;
        std::string name;
        // What the evaluator reads itself; direct->record is set by beginEvaluation() while
        // the table bound is open and its record holds the field.
        std::unique_ptr<expr::DirectField> direct;
        bool directKnown = false;  // the field's type is one the evaluator decodes
    };
    // What the direct fields of one area were last brought up to date against.
    struct AreaState {
        WorkArea* area = nullptr;
        const Table* table = nullptr;
        std::uint64_t serial = 0;
        const std::uint8_t* record = nullptr;
        size_t recordSize = 0;
    };
    static constexpr std::uint32_t kOuterBit = 0x8000'0000u;

    Result<expr::Binding> bindField(WorkArea& area, std::string_view field, bool mustExist);
    WorkArea* findArea(std::string_view alias);
    Result<WorkArea*> areaArgument(std::span<Value> args, size_t at);
    Status refresh(FieldRef& ref);
    void describeDirect(FieldRef& ref);
    void updateDirect();

    Session& m_session;
    int m_defaultArea;
    WorkArea* m_defaultWorkArea = nullptr;  // area m_defaultArea, once looked up
    // The code page of the default area's table, as last worked out.
    struct CodepageOf {
        const Table* table = nullptr;
        std::uint64_t serial = 0;
        int session = 0;
        int codepage = 0;
    } m_codepageOf;
    expr::Resolver* m_outer;
    std::vector<FieldRef> m_fields;
    std::vector<AreaState> m_areas;  // one for every area with bound fields
    bool m_fieldsChanged = true;     // a field was bound or looked up again since
    // A related area could not be positioned for this evaluation: its fields read through
    // read(), which answers this error.
    Status m_settleError;
    expr::Settings m_settings;
};

// Decodes field INDEX of TABLE's current record into OUT without allocating for C, N, F, I, B,
// Y, D, T and L fields (memo and variable-length fields go through the table).
Status readField(const Table& table, int index, Value& out);

}  // namespace engine::bind
