// The item script describer's entry, statement walk and condition labels.
#include "describe/script_format.h"

#include "describe/script_bonus.h"
#include "describe/script_expr.h"
#include "describe/script_names.h"
#include "describe/script_parser.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace item_script {

namespace {

// ---------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------

// Comparison operators of condition labels, tried in this order.
struct CompareOp {
    const char* text;
    size_t length;
    const char* display;
};

// clang-format off
const CompareOp OPS[] = {
    {">=", 2, "\u2265"},
    {"<=", 2, "\u2264"},
    {"==", 2, "="},
    {"!=", 2, "\u2260"},
    {">",  1, ">"},
    {"<",  1, "<"},
};
// clang-format on

// One case of an assignment-only branch chain: the commands after the chain are
// described once per case.
struct Case {
    std::string label; // empty for an else branch and for the implicit case
    VarEnv env;        // the environment after the branch's assignments
    bool implicit;     // the case added after a chain without else
};

// Work counted for each statement described, beyond the bytes of its text.
constexpr size_t STATEMENT_COST = 256;

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// "set .@name, value" applies like an assignment.
bool is_set_assignment(const ScriptNode& node)
{
    return node.command == "set" && node.args.size() >= 2 && node.args[0].size() >= 2 &&
           node.args[0].compare(0, 2, ".@") == 0;
}

std::string branch_prefix(const std::string& prefix, const std::string& label)
{
    if (prefix.empty())
        return label + ": ";
    return prefix.substr(0, prefix.size() - 2) + " & " + label + ": ";
}

// A copy of env for a branch; counts what the copy costs against the run.
bool copy_env(const VarEnv& env, VarEnv& copy)
{
    if (!ScriptRun::charge(env.bytes() + 64))
        return false;
    copy = env;
    return true;
}

// The line of one command with its arguments resolved against env; empty once the
// run's work is spent.
ScriptLine describe(const ScriptNode& node, const ScriptContext* ctx, const VarEnv& env)
{
    if (!ScriptRun::charge(STATEMENT_COST))
        return ScriptLine();
    Statement st;
    st.command = node.command;
    st.args.reserve(node.args.size());
    for (const std::string& arg : node.args)
        st.args.push_back(env.resolve(arg));
    return format_one(st, ctx);
}

void emit(ScriptLine line, const std::string& prefix, std::vector<ScriptLine>& out)
{
    if (line.text.empty())
        return;
    if (!prefix.empty())
        line.text = prefix + line.text;
    ScriptRun::charge(line.text.size());
    out.push_back(std::move(line));
}

// The branch variables of a chain (the distinct names assigned directly in its bodies,
// in order of first appearance); empty unless every body node is an assignment.
std::vector<std::string> assignment_only_vars(const ScriptNode& chain)
{
    std::vector<std::string> vars;
    std::unordered_set<std::string> seen;
    for (const ScriptBranch& branch : chain.branches) {
        for (const ScriptNode& node : branch.body) {
            if (node.kind == ScriptNode::Command || node.kind == ScriptNode::If)
                return {};
            if (node.kind == ScriptNode::Assign && seen.insert(node.var).second)
                vars.push_back(node.var);
        }
    }
    return vars;
}

bool mentions_any(const ScriptNode& node, const std::vector<std::string>& vars)
{
    for (const std::string& arg : node.args)
        for (const std::string& v : vars)
            if (arg.find(v) != std::string::npos)
                return true;
    return false;
}

// An assignment-only chain at nodes[at] with its branch variables: the commands after it
// that use those variables are described once per case. Returns the index of the node
// where the ordinary walk goes on (a later branch chain), or nodes.size().
size_t describe_cases(const std::vector<ScriptNode>& nodes, size_t at, const std::vector<std::string>& vars,
                      const ScriptContext* ctx, VarEnv& env, const std::string& prefix, std::vector<ScriptLine>& out)
{
    const ScriptNode& chain = nodes[at];
    std::vector<Case> cases;
    for (const ScriptBranch& branch : chain.branches) {
        Case c{branch.cond.empty() ? std::string() : translate_condition(branch.cond, env), VarEnv(), false};
        if (!copy_env(env, c.env))
            return nodes.size();
        for (const ScriptNode& node : branch.body)
            if (node.kind == ScriptNode::Assign)
                c.env.set(node.var, node.op, node.expr);
        cases.push_back(std::move(c));
    }
    if (!chain.branches.back().cond.empty()) {
        Case c{std::string(), VarEnv(), true};
        if (!copy_env(env, c.env))
            return nodes.size();
        cases.push_back(std::move(c));
    }

    for (size_t i = at + 1; i < nodes.size(); ++i) {
        if (ScriptRun::spent())
            return nodes.size();
        const ScriptNode& node = nodes[i];
        if (node.kind == ScriptNode::If)
            return i;
        if (node.kind == ScriptNode::Assign || (node.kind == ScriptNode::Command && is_set_assignment(node))) {
            const bool assign = node.kind == ScriptNode::Assign;
            const std::string& name = assign ? node.var : node.args[0];
            const std::string& op = assign ? node.op : "=";
            const std::string& expr = assign ? node.expr : node.args[1];
            for (Case& c : cases)
                c.env.set(name, op, expr);
            env.set(name, op, expr);
            continue;
        }
        if (node.kind != ScriptNode::Command)
            continue;
        if (!ScriptRun::charge(vars.size() * 16))
            return nodes.size();
        if (node.args.empty() || !mentions_any(node, vars)) {
            emit(describe(node, ctx, env), prefix, out);
            continue;
        }
        for (const Case& c : cases) {
            ScriptLine line = describe(node, ctx, c.env);
            if (line.text.empty())
                continue;
            const std::string case_prefix = c.label.empty() ? prefix : branch_prefix(prefix, c.label);
            if (c.implicit && contains(case_prefix + line.text, "+0"))
                continue;
            emit(std::move(line), case_prefix, out);
        }
    }
    return nodes.size();
}

// The subject of a comparison's left side: "Refine", "STR", "Base Lv", or the side itself.
std::string subject(const std::string& left)
{
    if (left == "getrefine()" || left == "getrefine")
        return "Refine";
    // clang-format off
    static const struct { const char* call; const char* name; } STATS[] = {
        {"readparam(bStr)", "STR"}, {"readparam(bAgi)", "AGI"}, {"readparam(bVit)", "VIT"},
        {"readparam(bInt)", "INT"}, {"readparam(bDex)", "DEX"}, {"readparam(bLuk)", "LUK"},
    };
    // clang-format on
    for (const auto& stat : STATS)
        if (contains(left, stat.call))
            return stat.name;
    if (left == "BaseLevel" || left == "Baselevel")
        return "Base Lv";
    if (left == "JobLevel" || left == "Joblevel")
        return "Job Lv";
    return left;
}

// "N% chance" for a condition "!rand(n)" with n above 0; empty otherwise.
std::string chance_label(const std::string& c)
{
    const size_t at = c.find("!rand(");
    if (at == std::string::npos || at + 6 >= c.size())
        return std::string();
    const size_t start = at + 6;
    const size_t close = c.find(')', start);
    if (close == std::string::npos)
        return std::string();
    const int n = atoi_saturating(trim(c.substr(start, close - start)));
    if (n <= 0)
        return std::string();
    const float p = 100.0f / static_cast<float>(n);
    char buf[64];
    if (p == std::trunc(p))
        std::snprintf(buf, sizeof buf, "%d%% chance", static_cast<int>(p));
    else
        std::snprintf(buf, sizeof buf, "%.1f%% chance", static_cast<double>(p));
    return buf;
}

// The first operator of OPS (in table order) standing outside parentheses, and where.
const CompareOp* find_operator(const std::string& c, size_t& where)
{
    for (const CompareOp& op : OPS) {
        int64_t depth = 0;
        for (size_t i = 0; i < c.size(); ++i) {
            if (c[i] == '(')
                ++depth;
            else if (c[i] == ')')
                --depth;
            if (depth != 0 || c.compare(i, op.length, op.text) != 0)
                continue;
            if (op.length == 1 && i + 1 < c.size() && c[i + 1] == '=')
                continue;
            where = i;
            return &op;
        }
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------
// Statement walk and conditions
// ---------------------------------------------------------------------------------

void format_nodes(const std::vector<ScriptNode>& nodes, const ScriptContext* ctx, VarEnv& env,
                  const std::string& prefix, std::vector<ScriptLine>& out)
{
    size_t i = 0;
    while (i < nodes.size()) {
        if (ScriptRun::spent())
            return;
        const ScriptNode& node = nodes[i];
        if (node.kind == ScriptNode::Assign) {
            env.set(node.var, node.op, node.expr);
        } else if (node.kind == ScriptNode::Command) {
            if (is_set_assignment(node))
                env.set(node.args[0], "=", node.args[1]);
            else
                emit(describe(node, ctx, env), prefix, out);
        } else if (node.kind == ScriptNode::If && !node.branches.empty()) {
            const std::vector<std::string> vars = assignment_only_vars(node);
            if (!vars.empty()) {
                // The nodes after the chain are described per case, up to the next chain,
                // where the ordinary walk resumes with this environment and prefix.
                i = describe_cases(nodes, i, vars, ctx, env, prefix, out);
                continue;
            }
            for (const ScriptBranch& branch : node.branches) {
                const std::string label = branch.cond.empty() ? "Otherwise" : translate_condition(branch.cond, env);
                VarEnv inner;
                if (!ScriptRun::charge(prefix.size() + label.size()) || !copy_env(env, inner))
                    return;
                format_nodes(branch.body, ctx, inner, branch_prefix(prefix, label), out);
            }
        }
        ++i;
    }
}

std::string translate_condition(const std::string& cond, const VarEnv& env)
{
    const std::string c = strip_outer_parens(env.resolve(strip_outer_parens(cond)));

    const std::string chance = chance_label(c);
    if (!chance.empty())
        return chance;

    size_t at = 0;
    const CompareOp* op = c.empty() ? nullptr : find_operator(c, at);
    if (op) {
        const std::string left = strip_outer_parens(c.substr(0, at));
        const std::string right = strip_outer_parens(c.substr(at + op->length));
        const std::string skill = contains(left, "getskilllv(") ? quoted_part(left) : std::string();
        if (!skill.empty()) {
            const std::string name = skill_display(skill);
            if (right == "0" && op->text[0] == '>')
                return "Has " + name;
            return name + " Lv " + op->display + " " + right;
        }
        return subject(left) + " " + op->display + " " + right;
    }

    if (contains(c, "getskilllv(")) {
        const std::string skill = quoted_part(c);
        if (!skill.empty())
            return "Has " + skill_display(skill);
    }
    if (contains(c, "checkmadogear"))
        return "In Mado Gear";
    if (contains(c, "checkriding"))
        return "While Mounted";
    return c;
}

} // namespace item_script

// ---------------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------------

std::vector<ScriptLine> format_item_script(const char* script, const ScriptContext* ctx)
{
    std::vector<ScriptLine> lines;
    if (!script || !*script)
        return lines;
    item_script::ScriptRun run;
    const size_t length = std::strlen(script);
    if (!item_script::ScriptRun::charge(length))
        return lines;
    item_script::ScriptParser parser(script);
    const std::vector<item_script::ScriptNode> nodes = parser.parse_nodes('\0');
    item_script::VarEnv env;
    item_script::format_nodes(nodes, ctx, env, std::string(), lines);
    return lines;
}
