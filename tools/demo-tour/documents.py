# Writes the Word document of the demo tour into the folder given as the argument: "demo-notes.docx",
# the three zip parts of a minimal document of two pages. The first page carries a green band over
# its middle (a stack of shaded paragraphs), the mark the tour looks for on the canvas and in the
# stream once LibreOffice has converted the file. write_docx is also what the tests' Office
# fixtures are made with.
import sys, zipfile


def write_docx(path, body, links=()):
    """A minimal Word document whose body is the given WordprocessingML paragraphs. `links` are
    (id, target) pairs of pictures the body links to (r:link) rather than embeds."""
    ct = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
          '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
          '</Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{0}</Relationships>')
    main = ('<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"'
            ' Target="word/document.xml"/>')
    picture = ('<Relationship Id="{0}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"'
               ' Target="{1}" TargetMode="External"/>')
    doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
           ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
           ' xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>'
           + body + '</w:body></w:document>')
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr('[Content_Types].xml', ct)
        z.writestr('_rels/.rels', rels.format(main))
        z.writestr('word/document.xml', doc)
        if links:
            z.writestr('word/_rels/document.xml.rels', rels.format(''.join(picture.format(i, t) for i, t in links)))


if __name__ == '__main__':
    band = ('<w:p><w:pPr><w:shd w:val="clear" w:color="auto" w:fill="00A000"/><w:spacing w:before="0" w:after="0"/>'
            '<w:rPr><w:sz w:val="96"/></w:rPr></w:pPr>'
            '<w:r><w:rPr><w:color w:val="FFFFFF"/><w:sz w:val="96"/></w:rPr><w:t>{0}</w:t></w:r></w:p>')
    body = ''.join(band.format(t) for t in ['Demo notes', '', '', '', '', '', '', 'page one'])
    write_docx(sys.argv[1] + '/demo-notes.docx',
               body + '<w:p><w:r><w:br w:type="page"/><w:t>Second page</w:t></w:r></w:p>')
