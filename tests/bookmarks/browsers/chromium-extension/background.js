// Creates the tree of tree.json (copied beside this file by make_stores.sh)
// in the bookmarks bar, one bookmark after another, in order.
async function create(parentId, nodes) {
  for (const node of nodes) {
    if (node.children) {
      const folder = await chrome.bookmarks.create({ parentId, title: node.title });
      await create(folder.id, node.children);
    } else {
      try {
        await chrome.bookmarks.create({ parentId, title: node.title, url: node.url });
      } catch (e) {
        // An address the browser refuses is left out, as a user could not add it either.
        console.log("refused: " + node.url + ": " + e);
      }
    }
  }
}

async function fill() {
  const bar = (await chrome.bookmarks.getTree())[0].children[0];
  if (bar.children.length > 0)
    return;
  const tree = await (await fetch(chrome.runtime.getURL("tree.json"))).json();
  await create(bar.id, tree);
}

chrome.runtime.onInstalled.addListener(fill);
