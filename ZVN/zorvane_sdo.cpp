// SDO_GEOMETRY collection, parsing and WKT text; see zorvane_sdo.h.
#include "ZVN/zorvane_sdo.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ZVN/zorvane_scalar.h"

namespace {

// "%.2f" in the C locale, whatever the process locale is.
void append_fixed2(std::string& out, double v) {
    // The longest double has 309 digits before the point; with sign, point and two decimals that
    // is 313 characters, so the buffer is large enough for any finite value.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    if (r.ec == std::errc()) out.append(buf, r.ptr);
    else out.append("0.00");
}

double number_as_double(const zvn_scalar::ora_number& num) {
    switch (num.kind) {
    case zvn_scalar::number_kind::zero:
        return 0.0;
    case zvn_scalar::number_kind::real:
        return num.real;
    case zvn_scalar::number_kind::decimal: {
        // Going through the text rounds once, to the nearest double. Converting the mantissa and
        // then dividing by a power of ten could round twice.
        const std::string text = zvn_scalar::decimal_to_string(num.dec);
        double d = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), d);
        return d;
    }
    }
    return 0.0;
}

}  // namespace

sdo_geometry::sdo_geometry() { clean(); }

void sdo_geometry::clean() {
    // The readers append to the vectors, so an object that is used again must be emptied first or
    // the old elements would stay in front of the new ones.
    gtype = 0;
    srid = 0;
    elem_info.clear();
    ordinates.clear();
}

namespace {

// Prints the ordinates as a flat list of two-dimensional points and takes brackets and separators
// from the type alone. It does not look at the element offsets, which is why to_wkt_str asks
// plain_printing_fits before relying on it.
std::string simple_wkt(const sdo_geometry& g) {
    std::string coords;
    const size_t n = g.ordinates.size();
    for (size_t k = 0; k < n; ++k) {
        append_fixed2(coords, g.ordinates[k]);
        // No separator after the last value, because the closing brackets are added with the type
        // name below.
        if (k + 1 == n) break;
        // A multi-line is taken to consist of lines of two points, so a new line starts after
        // every fourth ordinate. After other odd positions a point is complete: 1, 2, 3, 4 prints
        // as "1.00 2.00, 3.00 4.00".
        if (g.gtype == 2006 && k % 4 == 3) coords += "), (";
        else if (k % 2 == 1) coords += (g.gtype == 2005) ? "), (" : ",";
        coords += ' ';
    }

    const bool three_elems = g.elem_info.size() == 3;
    switch (g.gtype) {
    case 2001:
        return "POINT (" + coords + ")";
    case 2002:
        // The third value of the single element triplet is its interpretation; 2 stands for arcs
        // instead of straight segments.
        if (three_elems && g.elem_info[2] == 2) return "CIRCULARSTRING (" + coords + ")";
        return "LINESTRING (" + coords + ")";
    case 2003:
        if (three_elems && g.elem_info[2] == 4 && n == 6) {
            // A circle through three points: close it with the point opposite the
            // first one and the first point again.
            std::string s = "CURVEPOLYGON (CIRCULARSTRING (" + coords + ", ";
            // The added point has the x value 2 * x0 - x1 and the y value of the second point. For
            // (5,0), (10,5), (5,10) that is (0,5), and then (5,0) closes the ring.
            append_fixed2(s, 2 * g.ordinates[0] - g.ordinates[2]);
            s += ' ';
            append_fixed2(s, g.ordinates[3]);
            s += ", ";
            append_fixed2(s, g.ordinates[0]);
            s += ' ';
            append_fixed2(s, g.ordinates[1]);
            return s + "))";
        }
        if (three_elems && g.elem_info[2] == 3 && n == 4) {
            // The optimised rectangle: two corners give all five points.
            const double x0 = g.ordinates[0], y0 = g.ordinates[1], x1 = g.ordinates[2],
                         y1 = g.ordinates[3];
            // Runs round the rectangle and back to its start: corners (0,0) and (4,3) give (0,0),
            // (4,0), (4,3), (0,3), (0,0).
            const double pts[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
            std::string s = "POLYGON ((";
            for (int i = 0; i < 5; ++i) {
                append_fixed2(s, pts[i][0]);
                s += ' ';
                append_fixed2(s, pts[i][1]);
                if (i < 4) s += ',';
            }
            return s + "))";
        }
        return "POLYGON ((" + coords + "))";
    case 2005:
        return "MULTIPOINT ((" + coords + "))";
    case 2006:
        return "MULTILINESTRING ((" + coords + "))";
    default:
        // Types not listed get this fixed text, so the caller receives a WKT text in any case.
        return "POINT(0 0)";
    }
}

}  // namespace

namespace {

// SDO_GTYPE DLTT: D dimensions, L the measure's position (LRS), TT the shape.
int dims_of(int32_t gtype) {
    // 3302 gives 3 and 2003 gives 2. A type without a usable first digit counts as
    // two-dimensional, so the result lies in 2..4 and can be used as a divisor.
    const int d = gtype / 1000;
    return d >= 2 && d <= 4 ? d : 2;
}

std::string dim_tag(int32_t gtype) {
    const int d = dims_of(gtype);
    // The hundreds digit: 3302 has its measure in third place and gets " M", while 3002 gets " Z".
    // With four dimensions the tag is " ZM" whatever this digit says.
    const int l = gtype / 100 % 10;
    if (d == 3) return l == 3 ? " M" : " Z";
    if (d == 4) return " ZM";
    return "";
}

void append_coord(std::string& out, double v) {
    if (std::isnan(v)) out += "NaN";  // a NULL ordinate
    else append_fixed2(out, v);
}

// One piece of a geometry read from its element triplets.
struct part {
    enum kind_t { point, line, ring } kind = point;
    // Drives the grouping into polygons: an exterior ring starts a new one, an interior ring joins
    // the one before it.
    bool outer = true;    // rings: exterior (1003, 1005) or interior (2003, 2005)
    bool curved = false;  // holds arcs: CIRCULARSTRING or COMPOUNDCURVE text
    std::string text;     // "(x y, x y)", "CIRCULARSTRING (...)" or "COMPOUNDCURVE (...)"
};

class wkt_builder {
public:
    // Keeps references to the geometry and its ordinates, so the geometry must outlive the builder
    // and stay unchanged.
    explicit wkt_builder(const sdo_geometry& g) : g_(g), o_(g.ordinates), d_(dims_of(g.gtype)) {}

    // False when the triplets do not describe the ordinates.
    bool read_parts() {
        // Works in two passes. The first checks every triplet and stores it in trips_, the second
        // turns the triplets into parts_. The second pass needs the complete list because an
        // element ends where the next one starts and a compound element looks ahead at its
        // sub-elements.
        const auto& e = g_.elem_info;
        if (e.size() % 3 != 0) return false;
        for (size_t i = 0; i < e.size(); i += 3) {
            const double off = e[i];
            // Offsets count from 1 and must be whole numbers inside the ordinates. The first test
            // is written as a negation so that NaN fails it too.
            if (!(off >= 1) || off > static_cast<double>(o_.size()) || off != std::floor(off))
                return false;
            // Element types and interpretations are small integers; anything else is no shape.
            const double etype = e[i + 1], interp = e[i + 2];
            // Checked as doubles before the casts, since converting a double outside the range of
            // int is undefined.
            if (!(etype >= 0 && etype <= 9999 && interp >= 0 && interp <= 99999)) return false;
            trip t{static_cast<size_t>(off) - 1, static_cast<int>(etype), static_cast<int>(interp)};
            // An element must start on a point boundary and not before its predecessor. Equal
            // starts are allowed, because a compound or surface header has the same offset as its
            // first sub-element.
            if (t.start % d_ != 0 || (!trips_.empty() && t.start < trips_.back().start)) return false;
            trips_.push_back(t);
        }
        for (size_t t = 0; t < trips_.size(); ++t) {
            const int etype = trips_[t].etype, interp = trips_[t].interp;
            const size_t from = trips_[t].start, to = end_of(t);
            if (etype == 1) {
                // This triplet holds a direction, not a position, so it adds no part.
                if (interp == 0) continue;  // the orientation of an oriented point
                // A point cluster becomes one part per point, so a multi-point prints the same
                // whether it was stored as one element or several.
                for (size_t i = from; i + d_ <= to; i += d_)
                    parts_.push_back({part::point, true, false, "(" + point_at(i) + ")"});
            } else if (etype == 2) {
                if (interp != 1 && interp != 2) return false;
                parts_.push_back({part::line, true, interp == 2,
                                  (interp == 2 ? "CIRCULARSTRING " : "") + points(from, to)});
            } else if (etype == 1003 || etype == 2003 || etype == 3) {
                // Type 3 does not say whether the ring is exterior; it is taken as exterior like
                // 1003. Interpretations 2 (arcs) and 4 (circle) make the ring curved.
                part r{part::ring, etype != 2003, interp == 2 || interp == 4, ""};
                if (interp == 1) r.text = points(from, to);
                else if (interp == 2) r.text = "CIRCULARSTRING " + points(from, to);
                else if (interp == 3) r.text = rectangle(from, to);
                else if (interp == 4) r.text = circle(from, to);
                else return false;
                // rectangle and circle return an empty text when their points do not fit the
                // shape. That makes the whole reading fail and leaves the printing to the
                // fallback.
                if (r.text.empty()) return false;
                parts_.push_back(r);
            } else if (etype == 4 || etype == 1005 || etype == 2005) {
                // A compound line or ring: `interp` sub-elements follow, each sharing its last
                // point with the next one.
                const size_t n = static_cast<size_t>(interp);
                // All announced sub-elements must exist; a count of zero would leave nothing to
                // print.
                if (n == 0 || t + n >= trips_.size()) return false;
                const size_t end = end_of(t + n);
                std::string text = "COMPOUNDCURVE (";
                for (size_t k = 1; k <= n; ++k) {
                    const trip& sub = trips_[t + k];
                    if (sub.etype != 2 || (sub.interp != 1 && sub.interp != 2)) return false;
                    // The point shared by two neighbours is stored once, at the start of the
                    // second, so the first must read one point further. In two dimensions, with
                    // starts 0 and 4, the first piece takes ordinates 0 to 5 and ends on the
                    // second's first point.
                    const size_t sub_end = k < n ? std::min(end, trips_[t + k + 1].start + d_) : end;
                    if (k > 1) text += ", ";
                    if (sub.interp == 2) text += "CIRCULARSTRING ";
                    text += points(sub.start, sub_end);
                }
                text += ")";
                part::kind_t kind = etype == 4 ? part::line : part::ring;
                parts_.push_back({kind, etype != 2005, true, text});
                // The sub-elements are used up here; without the jump they would be read again as
                // lines of their own.
                t += n;
            } else if (etype == 1006 || etype == 2006 || etype == 1007 || etype == 2007) {
                continue;  // a surface or solid header: its rings follow as elements of their own
            } else {
                return false;
            }
        }
        return true;
    }

    // Turns the parts into WKT for the shape in the last two digits of the type. An empty string
    // means that parts and type do not match, and to_wkt_str then falls back to the plain
    // printing.
    std::string text() const {
        const std::string tag = dim_tag(g_.gtype);
        const int tt = g_.gtype % 100;
        auto all = [&](part::kind_t k) {
            for (const part& p : parts_)
                if (p.kind != k) return false;
            // Without parts the answer is false, so the branches that ask this first may use
            // parts_[0].
            return !parts_.empty();
        };
        switch (tt) {
        case 1:
            if (all(part::point) && parts_.size() == 1) return "POINT" + tag + " " + parts_[0].text;
            break;
        case 2:
            if (all(part::line) && parts_.size() == 1)
                return parts_[0].curved ? with_tag(parts_[0].text, tag)
                                        : "LINESTRING" + tag + " " + parts_[0].text;
            break;
        case 3:
            // One polygon means a single exterior ring in first place; the other rings are its
            // holes. A second exterior ring makes the text empty.
            if (all(part::ring) && parts_[0].outer && polygons().size() == 1)
                return polygon_text(polygons()[0], tag);
            break;
        case 5:
            if (all(part::point)) return "MULTIPOINT" + tag + " (" + join(parts_) + ")";
            break;
        case 6:
            if (all(part::line))
                return (any_curved() ? "MULTICURVE" : "MULTILINESTRING") + tag + " (" + join(parts_) +
                       ")";
            break;
        case 7:
            // The first ring must be exterior, or the first group would have no outer boundary.
            if (all(part::ring) && parts_[0].outer) {
                std::string s = (any_curved() ? "MULTISURFACE" : "MULTIPOLYGON") + tag + " (";
                bool first = true;
                for (const auto& poly : polygons()) {
                    if (!first) s += ", ";
                    first = false;
                    // The members of a MULTISURFACE name their own kind, as straight and curved
                    // polygons can be mixed; they get no tag because it stands behind the outer
                    // name. A MULTIPOLYGON lists bare rings.
                    s += any_curved() ? polygon_text(poly, "") : rings_text(poly);
                }
                return s + ")";
            }
            break;
        case 8:
        case 9:
            // Surfaces and solids are printed as a list of flat faces, one for each exterior ring.
            // Arcs cannot be expressed there.
            if (all(part::ring) && parts_[0].outer && !any_curved()) {
                std::string s = "POLYHEDRALSURFACE" + tag + " (";
                bool first = true;
                for (const auto& poly : polygons()) {
                    if (!first) s += ", ";
                    first = false;
                    s += rings_text(poly);
                }
                return s + ")";
            }
            break;
        case 4: {
            if (parts_.empty()) return "GEOMETRYCOLLECTION" + tag + " EMPTY";
            std::string s = "GEOMETRYCOLLECTION" + tag + " (";
            bool first = true;
            for (size_t i = 0; i < parts_.size(); ++i) {
                if (!first) s += ", ";
                first = false;
                const part& p = parts_[i];
                if (p.kind == part::point) {
                    s += "POINT" + tag + " " + p.text;
                } else if (p.kind == part::line) {
                    s += p.curved ? with_tag(p.text, tag) : "LINESTRING" + tag + " " + p.text;
                } else {
                    std::vector<const part*> poly{&p};
                    // Interior rings directly behind an exterior one are its holes. Advancing i
                    // here keeps the outer loop from printing them again as separate polygons.
                    while (i + 1 < parts_.size() && parts_[i + 1].kind == part::ring &&
                           !parts_[i + 1].outer)
                        poly.push_back(&parts_[++i]);
                    s += polygon_text(poly, tag);
                }
            }
            return s + ")";
        }
        default:
            break;
        }
        return std::string();
    }

private:
    // One element triplet after checking, with the offset changed to count from 0.
    struct trip {
        size_t start;
        int etype;
        int interp;
    };

    size_t end_of(size_t t) const {
        // An element runs to the start of the next one, the last to the end of the ordinates. A
        // rest smaller than one point is cut off: 7 ordinates from 0 in two dimensions end at 6.
        // The order of starts checked in read_parts keeps the subtraction from going below zero.
        const size_t end = t + 1 < trips_.size() ? trips_[t + 1].start : o_.size();
        return end - (end - trips_[t].start) % d_;
    }

    std::string point_at(size_t i) const {
        std::string s;
        for (int k = 0; k < d_; ++k) {
            if (k) s += ' ';
            append_coord(s, o_[i + k]);
        }
        return s;
    }

    std::string points(size_t from, size_t to) const {
        std::string s = "(";
        // Takes whole points only and repeats none, so an empty range gives "()".
        for (size_t i = from; i + d_ <= to; i += d_) {
            if (i > from) s += ", ";
            s += point_at(i);
        }
        return s + ")";
    }

    // Two corners, lower left and upper right: the five points of the ring.
    std::string rectangle(size_t from, size_t to) const {
        // Exactly two points; any other count gives the empty text that read_parts treats as
        // failure.
        if (to - from != 2 * static_cast<size_t>(d_)) return std::string();
        std::vector<double> c(o_.begin() + from, o_.begin() + to);
        const double x0 = c[0], y0 = c[1], x1 = c[d_], y1 = c[d_ + 1];
        const double pts[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        std::string s = "(";
        for (int i = 0; i < 5; ++i) {
            if (i) s += ", ";
            append_coord(s, pts[i][0]);
            s += ' ';
            append_coord(s, pts[i][1]);
            // Further dimensions are taken from the first corner for all five points, so the
            // second corner's z or measure is not printed.
            for (int k = 2; k < d_; ++k) {
                s += ' ';
                append_coord(s, c[k]);
            }
        }
        return s + ")";
    }

    // Three points on a circle: the full circle from the first point over the point
    // opposite it and back.
    std::string circle(size_t from, size_t to) const {
        if (to - from != 3 * static_cast<size_t>(d_)) return std::string();
        const double ax = o_[from], ay = o_[from + 1], bx = o_[from + d_], by = o_[from + d_ + 1];
        const double cx = o_[from + 2 * d_], cy = o_[from + 2 * d_ + 1];
        // The common denominator of the centre formulas. It is zero when the three points lie on
        // one line, which has no circle, and NaN when one of the coordinates is NULL.
        const double den = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
        if (den == 0 || std::isnan(den)) return std::string();
        const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
        // The centre of the circle through the three points. For (5,0), (10,5), (5,10) the
        // denominator is 100 and the centre (5,5).
        const double ux = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / den;
        const double uy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / den;
        std::string s = "CIRCULARSTRING (" + point_at(from) + ", ";
        // The opposite point is the first one mirrored at the centre, here (5,10). First, opposite
        // and first point again make a full circle as one arc.
        append_coord(s, 2 * ux - ax);
        s += ' ';
        append_coord(s, 2 * uy - ay);
        for (int k = 2; k < d_; ++k) {
            s += ' ';
            append_coord(s, o_[from + k]);
        }
        return s + ", " + point_at(from) + ")";
    }

    bool any_curved() const {
        for (const part& p : parts_)
            if (p.curved) return true;
        return false;
    }

    // Rings grouped into polygons: each exterior ring starts one.
    std::vector<std::vector<const part*>> polygons() const {
        std::vector<std::vector<const part*>> out;
        for (const part& p : parts_) {
            // The test for an empty list gives a leading interior ring a group too, so that back()
            // has something to return. The pointers lead into parts_ and hold as long as that
            // vector is not changed.
            if (p.outer || out.empty()) out.emplace_back();
            out.back().push_back(&p);
        }
        return out;
    }

    static std::string rings_text(const std::vector<const part*>& rings) {
        std::string s = "(";
        for (size_t i = 0; i < rings.size(); ++i) {
            if (i) s += ", ";
            s += rings[i]->text;
        }
        return s + ")";
    }

    static std::string polygon_text(const std::vector<const part*>& rings, const std::string& tag) {
        bool curved = false;
        // One curved ring makes the whole polygon a CURVEPOLYGON; its straight rings stay plain
        // point lists inside it.
        for (const part* r : rings) curved = curved || r->curved;
        return (curved ? "CURVEPOLYGON" : "POLYGON") + tag + " " + rings_text(rings);
    }

    // "CIRCULARSTRING (...)" with the dimension tag after its name.
    static std::string with_tag(const std::string& text, const std::string& tag) {
        // Splits at the first space, so only the outer name gets the tag: "CIRCULARSTRING (1 2 3,
        // ...)" becomes "CIRCULARSTRING Z (1 2 3, ...)". Names inside a COMPOUNDCURVE stay without
        // one.
        const size_t sp = text.find(' ');
        return sp == std::string::npos ? text : text.substr(0, sp) + tag + text.substr(sp);
    }

    static std::string join(const std::vector<part>& parts) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) s += ", ";
            s += parts[i].text;
        }
        return s;
    }

    const sdo_geometry& g_;
    const std::vector<double>& o_;
    const int d_;
    std::vector<trip> trips_;
    std::vector<part> parts_;
};

// Whether the plain printing of the listed two-dimensional shapes describes this
// geometry: one element (or none), lines of two points in a multi-line.
bool plain_printing_fits(const sdo_geometry& g) {
    // simple_wkt knows pairs of x and y only, so other dimensions or a measure rule it out.
    if (g.gtype / 1000 != 2 || g.gtype / 100 % 10 != 0) return false;
    const int tt = g.gtype % 100;
    const auto& e = g.elem_info;
    switch (tt) {
    case 1:
    case 5:
        return true;
    case 2:
        return e.size() <= 3;
    case 3:
        // Arc rings are excluded because simple_wkt would print them as straight polygons; it does
        // handle the interpretations 3 and 4.
        return e.size() <= 3 && (e.size() < 3 || e[2] != 2);
    case 6:
        if (e.empty()) return true;
        if (e.size() % 3 != 0) return false;
        for (size_t i = 0; i < e.size(); i += 3) {
            // The last line ends one behind the ordinates, counted from 1 like the offsets. With 8
            // ordinates and offsets 1 and 5 the lengths are 5 - 1 and 9 - 5, both 4 and so two
            // points each.
            const double next = i + 3 < e.size() ? e[i + 3]
                                                 : static_cast<double>(g.ordinates.size()) + 1;
            if (e[i + 1] != 2 || e[i + 2] != 1 || next - e[i] != 4) return false;
        }
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string sdo_geometry::to_wkt_str() const {
    // Three attempts in a fixed order: the plain printing where it describes the geometry, the
    // direct printing of a lone point, and the builder for the rest. If the builder fails, the
    // plain printing is used after all.
    if (plain_printing_fits(*this)) return simple_wkt(*this);
    if (gtype % 100 == 1 && elem_info.empty()) {
        // A point given in SDO_POINT, in as many dimensions as the type says.
        const size_t d = static_cast<size_t>(dims_of(gtype));
        // With fewer ordinates than the type has dimensions the point cannot be printed this way
        // and the later attempts decide.
        if (ordinates.size() >= d) {
            std::string s = "POINT" + dim_tag(gtype) + " (";
            for (size_t k = 0; k < d; ++k) {
                if (k) s += ' ';
                append_coord(s, ordinates[k]);
            }
            return s + ")";
        }
    }
    // Keeps the builder to types with 2 to 4 dimensions, where the first digit can be taken at its
    // word.
    if (gtype >= 2000 && gtype < 5000) {
        wkt_builder b(*this);
        if (b.read_parts()) {
            std::string s = b.text();
            if (!s.empty()) return s;
        }
    }
    return simple_wkt(*this);
}

namespace zvn_sdo {

// On a value or a NULL, pos moves behind the element; on damage it stays where it was and `out` is
// not set. Callers therefore read a sequence of numbers by calling this repeatedly with the same
// pos.
num_result read_prefixed_number(const uint8_t* b, size_t n, size_t& pos, double& out) {
    if (pos >= n) return num_result::damaged;
    const uint8_t len = b[pos];
    if (len == 0xFF) {
        ++pos;
        return num_result::null;
    }
    // A length of 22 is the most decode_number accepts. The subtraction cannot wrap because pos is
    // below n here.
    if (len == 0 || len > 22 || n - pos - 1 < len) return num_result::damaged;
    zvn_scalar::ora_number num;
    if (zvn_scalar::decode_number(b + pos + 1, len, num) != zvn_scalar::decode_status::ok)
        return num_result::damaged;
    pos += 1 + len;
    out = number_as_double(num);
    return num_result::value;
}

namespace {

// Reads `count` length-prefixed numbers from b[pos]; NULL elements are left out.
bool read_numbers(const uint8_t* b, size_t n, size_t& pos, size_t count, std::vector<double>& target) {
    // When an element is damaged, the values read before it remain in target.
    for (size_t i = 0; i < count; ++i) {
        double v = 0;
        switch (read_prefixed_number(b, n, pos, v)) {
        case num_result::value:
            target.push_back(v);
            break;
        case num_result::null:
            break;
        case num_result::damaged:
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

uint32_t be32(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// A length that is one byte, or 0xFE and four bytes big-endian.
bool read_length(const uint8_t* b, size_t n, size_t& pos, size_t& len) {
    if (pos >= n) return false;
    // Only 0xFE is special here. Callers that give other marker bytes a meaning, such as 0xFF for
    // NULL, must test for them before calling.
    if (b[pos] != 0xFE) {
        len = b[pos++];
        return true;
    }
    if (n - pos < 5) return false;
    len = be32(b + pos + 1);
    pos += 5;
    return true;
}

// The header of an object or collection image at b[start]: a flag byte, a version
// byte and the image's length, which counts the header too. Gives where the
// image's body begins and where the image ends.
bool image_header(const uint8_t* b, size_t n, size_t start, size_t& body, size_t& end) {
    // start is compared first so that n - start cannot wrap round.
    if (start > n || n - start < 3) return false;
    size_t pos = start + 2, len = 0;
    if (!read_length(b, n, pos, len)) return false;
    // The length counts from the flag byte, so it must cover at least the header just read and
    // must not pass the end of the buffer.
    if (len < pos - start || len > n - start) return false;
    body = pos;
    end = start + len;
    return true;
}

// A number array (SDO_ELEM_INFO_ARRAY, SDO_ORDINATE_ARRAY) as an attribute: its
// length, then its image: header, a prefix of its own length, a zero byte, the element
// count and the elements. NULL (0xFF) leaves `out` empty. NULL elements become NaN
// when `keep_nulls`, so that the ordinates after them keep their places.
bool read_array_attribute(const uint8_t* b, size_t n, size_t& pos, std::vector<double>& out,
                          bool keep_nulls) {
    if (pos >= n) return false;
    // Both marker bytes are one byte long and count as a missing array, which is a success and
    // adds nothing.
    if (b[pos] == 0xFF || b[pos] == 0xFD) {
        ++pos;
        return true;
    }
    size_t len = 0;
    if (!read_length(b, n, pos, len) || len > n - pos) return false;
    const size_t start = pos, stop = pos + len;
    size_t body = 0, end = 0;
    // The attribute's end is passed as the buffer size, so the image inside cannot claim bytes of
    // the next attribute.
    if (!image_header(b, stop, start, body, end)) return false;
    if (body >= end) return false;
    body += 1 + size_t(b[body]);  // the prefix
    if (body >= end || b[body] != 0) return false;
    ++body;
    size_t count = 0;
    // Each element takes at least one byte, so a count above the remaining bytes cannot be right
    // and is refused before the loop.
    if (!read_length(b, end, body, count) || count > end - body) return false;
    for (size_t i = 0; i < count; ++i) {
        double v = 0;
        switch (read_prefixed_number(b, end, body, v)) {
        case num_result::value:
            out.push_back(v);
            break;
        case num_result::null:
            // Dropping a NULL ordinate would shift the later ones and make the offsets in the
            // element triplets point to the wrong places. append_coord prints the NaN as text.
            if (keep_nulls) out.push_back(std::nan(""));
            break;
        case num_result::damaged:
            return false;
        }
    }
    // Moves to the end of the attribute as its length gives it, even if the image inside was
    // shorter.
    pos = stop;
    return true;
}

// The image as Oracle writes it: a header whose length is the image's, then the
// attributes SDO_GTYPE, SDO_SRID, SDO_POINT (0xFD when atomically NULL, else its x,
// y and z), SDO_ELEM_INFO and SDO_ORDINATES, each NUMBER length-prefixed (0xFF NULL).
bool read_structured_image(const uint8_t* b, size_t n, sdo_geometry& g) {
    g.clean();
    size_t pos = 0, end = 0;
    // Tests the flag bit and the version first, so that most images of another form are turned
    // away before any attribute is read.
    if (n < 3 || (b[0] & 0x80) == 0 || b[1] != 1) return false;
    if (!image_header(b, n, 0, pos, end)) return false;
    double gtype = 0, srid = 0;
    const num_result gt = read_prefixed_number(b, end, pos, gtype);
    // The type must be present and fit an int32_t; the range is tested on the double because the
    // cast is undefined outside it.
    if (gt != num_result::value || !(gtype >= -2147483648.0 && gtype <= 2147483647.0)) return false;
    g.gtype = static_cast<int32_t>(gtype);
    const num_result sr = read_prefixed_number(b, end, pos, srid);
    if (sr == num_result::damaged) return false;
    // A NULL or too large SRID does not spoil the geometry; it stays 0.
    if (sr == num_result::value && srid >= -2147483648.0 && srid <= 2147483647.0)
        g.srid = static_cast<int32_t>(srid);

    std::vector<double> point;
    if (pos >= end) return false;
    if (b[pos] == 0xFD) {
        ++pos;
    } else {
        double xyz[3] = {0, 0, 0};
        num_result r[3];
        for (int k = 0; k < 3; ++k)
            if ((r[k] = read_prefixed_number(b, end, pos, xyz[k])) == num_result::damaged) return false;
        // A point needs both x and y. All three numbers have been read by now, so pos is right for
        // the arrays whether or not the point is used.
        if (r[0] == num_result::value && r[1] == num_result::value) {
            point = {xyz[0], xyz[1]};
            // The z counts where the type has a third dimension (or gives none).
            const int d = g.gtype / 1000;
            // For type 2001 a stored z is dropped, for 3001 it becomes the third ordinate.
            if (r[2] == num_result::value && (d >= 3 || d == 0)) point.push_back(xyz[2]);
        }
    }
    // An image may end before either array, which then stays empty. Element numbers are read
    // without keeping NULLs, ordinates with them.
    if (pos < end && !read_array_attribute(b, end, pos, g.elem_info, false)) return false;
    if (pos < end && !read_array_attribute(b, end, pos, g.ordinates, true)) return false;
    // SDO_POINT stands for the geometry only when the arrays are NULL.
    if (g.ordinates.empty()) {
        g.ordinates = point;
        // With no triplets left, to_wkt_str takes a point of three or four dimensions through its
        // own branch instead of the builder.
        if (!point.empty()) g.elem_info.clear();
    }
    return true;
}

// The fixed positions an image takes when its SDO_SRID is NULL and its arrays are
// short: the form older readers of this format expect.
bool read_fixed_image(const uint8_t* image, size_t n, sdo_geometry& g) {
    // The structured attempt may have filled some fields before it failed, so they are cleared
    // again.
    g.clean();
    size_t pos = 7;
    double gtype = 0;
    if (read_prefixed_number(image, n, pos, gtype) == num_result::damaged) return false;
    if (gtype < -2147483648.0 || gtype > 2147483647.0) return false;
    g.gtype = static_cast<int32_t>(gtype);

    // Two numbers, x and y, unless the image is long enough to carry arrays with a count of their
    // own.
    size_t count = 2;
    if (n < 26) {
        pos = 12;
    } else if (n >= 40) {
        pos = 20;
        if (pos >= n) return false;
        // Here the element count stands in one byte, followed by that many length-prefixed
        // numbers; the ordinates' header starts right behind them.
        const size_t k = image[pos++];
        if (!read_numbers(image, n, pos, k, g.elem_info)) return false;
        const size_t t = pos;
        if (t + 3 >= n) return false;
        // The length in the second array's header is one byte, or 0xFE with four more, so the
        // count lies four bytes further on in the long form.
        pos = image[t + 3] == 0xFE ? t + 11 : t + 7;
        if (pos >= n) return false;
        count = image[pos++];
    }
    return read_numbers(image, n, pos, count, g.ordinates);
}

}  // namespace

bool read_classic_image(const uint8_t* image, size_t n, sdo_geometry& g) {
    if (image == nullptr) return false;
    // The structured form comes first because it checks its lengths and markers. The fixed form
    // checks little and could accept a structured image with wrong values.
    if (read_structured_image(image, n, g)) return true;
    return read_fixed_image(image, n, g);
}

bool read_num_array(const uint8_t* b, size_t n, std::vector<double>& target) {
    if (b == nullptr || n < 3) return false;
    // Finds the end of the prefix behind the header. In the long form the prefix starts at byte 7.
    // In the short form two skips are needed: with b[1] = 1 the first leads to byte 3, and with
    // b[3] = 1 the second to byte 5. The count is then byte 6 and the elements start at byte 7.
    size_t i = b[2] == 0xFE ? 7 : 1;
    if (i >= n) return false;
    size_t pos = i + 1 + b[i];
    if (b[2] != 0xFE) {
        if (pos >= n) return false;
        pos = pos + 1 + b[pos];
    }
    if (pos + 1 >= n) return false;
    // pos is at the byte before the count, so the count is one further on.
    size_t c = b[pos + 1];
    size_t start = pos + 2;
    if (c == 0xFE) {
        // 256 elements or more: a big-endian 32-bit count follows.
        if (pos + 5 >= n) return false;
        c = (static_cast<size_t>(b[pos + 2]) << 24) | (static_cast<size_t>(b[pos + 3]) << 16) |
            (static_cast<size_t>(b[pos + 4]) << 8) | static_cast<size_t>(b[pos + 5]);
        start = pos + 6;
    }
    // NULL elements are left out of target, so it can end up with fewer values than the count
    // says.
    return read_numbers(b, n, start, c, target);
}

}  // namespace zvn_sdo
