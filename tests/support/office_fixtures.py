# Writes the Office fixtures of tst_OfficeConversion into the folder given as the first argument.
#   python3 office_fixtures.py OUT PORT PICTURE MARKER
# Ordinary files: "my report.docx" (the three zip parts of a minimal Word document, two pages, a big
# heading on the first), "deck.pptx" (a minimal presentation of two slides) and ".docx" (a name
# that is only an extension). Hostile files, whose links point at a listener on 127.0.0.1:PORT:
# "linked.docx" (a picture linked on the listener and one linked as a file: URL to PICTURE, which
# this script writes: 64 x 64 of one colour, 13 222 171), "linked.pptx" (a slide with a picture on
# the listener), "flat.doc" (a flat ODF text under a Word name, its picture on the listener),
# "page.doc" (HTML under a Word name: a style sheet and a picture on the listener) and
# "macro.docx" (an ODF text in a ZIP, with a Basic macro run on load that writes MARKER).
import os, struct, sys, zipfile, zlib

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'demo-tour'))
from documents import write_docx  # noqa: E402

out, port, picture, marker = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
listener = 'http://127.0.0.1:%s/' % port
PICTURE_RGB = (13, 222, 171)

REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'


def rels(items):
    """A relationships part: (id, type, target, external) tuples."""
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            ''.join('<Relationship Id="%s" Type="%s%s" Target="%s"%s/>' % (i, REL, t, target, ' TargetMode="External"' if external else '')
                    for i, t, target, external in items) + '</Relationships>')


def png(path, rgb, side=64):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    raw = b''.join(b'\0' + bytes(rgb) * side for _ in range(side))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def linked_picture(rel_id, pic_id):
    """A WordprocessingML paragraph showing the picture of relationship rel_id, linked, not embedded."""
    return ('<w:p><w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="1800000" cy="1800000"/>'
            '<wp:docPr id="%d" name="Picture %d"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
            '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            '<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="0" name="p.png"/>'
            '<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link="%s"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1800000" cy="1800000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
            '</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>') % (pic_id, pic_id, rel_id)


def write_linked_docx(path, targets):
    write_docx(path, '<w:p><w:r><w:t>Linked pictures</w:t></w:r></w:p>' +
               ''.join(linked_picture('rIdP%d' % i, i + 1) for i in range(len(targets))),
               [('rIdP%d' % i, t) for i, t in enumerate(targets)])


def write_pptx(path, slides):
    """A minimal presentation: slides are (text, linked picture or None)."""
    P = 'http://schemas.openxmlformats.org/presentationml/2006/main'
    A = 'http://schemas.openxmlformats.org/drawingml/2006/main'
    ns = 'xmlns:p="%s" xmlns:a="%s" xmlns:r="%s"' % (P, A, REL[:-1])
    tree = ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            '<p:grpSpPr/>%s</p:spTree></p:cSld>')
    part = '<Override PartName="/ppt/%s" ContentType="application/vnd.openxmlformats-officedocument.%s+xml"/>'
    ct = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>' +
          part % ('presentation.xml', 'presentationml.presentation.main') +
          part % ('slideMasters/slideMaster1.xml', 'presentationml.slideMaster') +
          part % ('slideLayouts/slideLayout1.xml', 'presentationml.slideLayout') + part % ('theme/theme1.xml', 'theme') +
          ''.join(part % ('slides/slide%d.xml' % (i + 1), 'presentationml.slide') for i in range(len(slides))) + '</Types>')
    pres = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:presentation %s>'
            '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rIdM"/></p:sldMasterIdLst><p:sldIdLst>' % ns +
            ''.join('<p:sldId id="%d" r:id="rIdS%d"/>' % (256 + i, i + 1) for i in range(len(slides))) +
            '</p:sldIdLst><p:sldSz cx="9144000" cy="5143500"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>')
    colours = [('dk1', '000000'), ('lt1', 'FFFFFF'), ('dk2', '1F497D'), ('lt2', 'EEECE1'), ('accent1', '4F81BD'),
               ('accent2', 'C0504D'), ('accent3', '9BBB59'), ('accent4', '8064A2'), ('accent5', '4BACC6'),
               ('accent6', 'F79646'), ('hlink', '0000FF'), ('folHlink', '800080')]
    font = '<a:latin typeface="DejaVu Sans"/><a:ea typeface=""/><a:cs typeface=""/>'
    theme = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a:theme xmlns:a="%s" name="t"><a:themeElements>'
             '<a:clrScheme name="c">%s</a:clrScheme><a:fontScheme name="f"><a:majorFont>%s</a:majorFont><a:minorFont>%s</a:minorFont></a:fontScheme>'
             '<a:fmtScheme name="m"><a:fillStyleLst><a:noFill/><a:noFill/><a:noFill/></a:fillStyleLst>'
             '<a:lnStyleLst><a:ln/><a:ln/><a:ln/></a:lnStyleLst><a:effectStyleLst>%s</a:effectStyleLst>'
             '<a:bgFillStyleLst><a:noFill/><a:noFill/><a:noFill/></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>') % (
        A, ''.join('<a:%s><a:srgbClr val="%s"/></a:%s>' % (n, v, n) for n, v in colours), font, font,
        '<a:effectStyle><a:effectLst/></a:effectStyle>' * 3)
    clr_map = ('<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3"'
               ' accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>')
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr('[Content_Types].xml', ct)
        z.writestr('_rels/.rels', rels([('rId1', 'officeDocument', 'ppt/presentation.xml', False)]))
        z.writestr('ppt/presentation.xml', pres)
        z.writestr('ppt/_rels/presentation.xml.rels',
                   rels([('rIdM', 'slideMaster', 'slideMasters/slideMaster1.xml', False), ('rIdT', 'theme', 'theme/theme1.xml', False)] +
                        [('rIdS%d' % (i + 1), 'slide', 'slides/slide%d.xml' % (i + 1), False) for i in range(len(slides))]))
        z.writestr('ppt/slideMasters/slideMaster1.xml',
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sldMaster %s>' % ns + tree % '' + clr_map +
                   '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rIdL"/></p:sldLayoutIdLst></p:sldMaster>')
        z.writestr('ppt/slideMasters/_rels/slideMaster1.xml.rels',
                   rels([('rIdL', 'slideLayout', '../slideLayouts/slideLayout1.xml', False), ('rIdT', 'theme', '../theme/theme1.xml', False)]))
        z.writestr('ppt/slideLayouts/slideLayout1.xml',
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sldLayout %s>' % ns + tree % '' + '</p:sldLayout>')
        z.writestr('ppt/slideLayouts/_rels/slideLayout1.xml.rels', rels([('rIdM', 'slideMaster', '../slideMasters/slideMaster1.xml', False)]))
        z.writestr('ppt/theme/theme1.xml', theme)
        for i, (text, link) in enumerate(slides):
            shapes = ('<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
                      '<p:spPr><a:xfrm><a:off x="457200" y="457200"/><a:ext cx="8000000" cy="1000000"/></a:xfrm>'
                      '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>'
                      '<a:p><a:r><a:rPr lang="en-US" sz="4400"/><a:t>%s</a:t></a:r></a:p></p:txBody></p:sp>') % text
            slide_rels = [('rIdL', 'slideLayout', '../slideLayouts/slideLayout1.xml', False)]
            if link:
                shapes += ('<p:pic><p:nvPicPr><p:cNvPr id="3" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
                           '<p:blipFill><a:blip r:link="rIdP"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
                           '<p:spPr><a:xfrm><a:off x="457200" y="1600000"/><a:ext cx="3000000" cy="3000000"/></a:xfrm>'
                           '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>')
                slide_rels.append(('rIdP', 'image', link, True))
            z.writestr('ppt/slides/slide%d.xml' % (i + 1),
                       '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld %s>' % ns + tree % shapes + '</p:sld>')
            z.writestr('ppt/slides/_rels/slide%d.xml.rels' % (i + 1), rels(slide_rels))


ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
          ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
          ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
          ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
          ' xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"'
          ' xmlns:ooo="http://openoffice.org/2004/office"')


def flat_odt(body, scripts=''):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:version="1.2"'
            ' office:mimetype="application/vnd.oasis.opendocument.text">%s<office:body><office:text>%s'
            '</office:text></office:body></office:document>') % (ODF_NS, scripts, body)


# Ordinary files.
write_docx(out + '/my report.docx',
           '<w:p><w:r><w:rPr><w:sz w:val="96"/></w:rPr><w:t>First page</w:t></w:r></w:p>'
           '<w:p><w:r><w:br w:type="page"/><w:t>Second page</w:t></w:r></w:p>')
write_pptx(out + '/deck.pptx', [('Slide one', None), ('Slide two', None)])
write_docx(out + '/.docx', '<w:p><w:r><w:rPr><w:sz w:val="96"/></w:rPr><w:t>Only an extension</w:t></w:r></w:p>')

# Hostile files.
png(picture, PICTURE_RGB)
write_linked_docx(out + '/linked.docx', [listener + 'linked-docx.png', 'file://' + picture])
write_pptx(out + '/linked.pptx', [('Linked', listener + 'linked-pptx.png')])
with open(out + '/flat.doc', 'w') as f:
    f.write(flat_odt('<text:p>flat<draw:frame draw:name="i" text:anchor-type="as-char" svg:width="5cm" svg:height="5cm">'
                     '<draw:image xlink:href="%sflat-odf.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/>'
                     '</draw:frame></text:p>' % listener))
with open(out + '/page.doc', 'w') as f:
    f.write('<!DOCTYPE html><html><head><link rel="stylesheet" href="%shtml.css"></head><body><p>html</p>'
            '<img src="%shtml.png" width="200" height="200"></body></html>' % (listener, listener))
macro = ('<office:scripts><office:script script:language="ooo:Basic"><ooo:libraries><ooo:library-embedded ooo:name="Standard">'
         '<ooo:module ooo:name="Module1"><ooo:source-code>Sub Main\n  Open "%s" For Output As #1\n  Print #1, "ran"\n'
         '  Close #1\nEnd Sub\n</ooo:source-code></ooo:module></ooo:library-embedded></ooo:libraries></office:script>'
         '<office:event-listeners><script:event-listener script:language="ooo:script" script:event-name="dom:load"'
         ' xlink:href="vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=document"/>'
         '</office:event-listeners></office:scripts>') % marker
with zipfile.ZipFile(out + '/macro.docx', 'w') as z:
    z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
    z.writestr('content.xml', flat_odt('<text:p>macro</text:p>', macro))
